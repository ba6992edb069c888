#include "UITestSupport/IdleChecks.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <map>
#include <sstream>

namespace quorvex::testing {

namespace {

/// Counts the events that are work for the main thread and reach an object under the root.
class WorkCounter : public QObject {
 public:
  explicit WorkCounter(const QWidget& root) : root_(root) { QApplication::instance()->installEventFilter(this); }
  ~WorkCounter() override { QApplication::instance()->removeEventFilter(this); }
  WorkCounter(const WorkCounter&) = delete;
  WorkCounter& operator=(const WorkCounter&) = delete;

  /// Events counted since the last call, by kind and then by the receiver's class.
  std::map<std::string, std::map<std::string, int>> take() { return std::exchange(counts_, {}); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    const char* kind = kindOf(event->type());
    if (kind != nullptr && isUnderRoot(receiver)) ++counts_[kind][receiver->metaObject()->className()];
    return false;
  }

 private:
  static const char* kindOf(QEvent::Type type) {
    switch (type) {
      case QEvent::LayoutRequest: return "LayoutRequest";
      case QEvent::UpdateRequest: return "UpdateRequest";
      case QEvent::Paint: return "Paint";
      case QEvent::Timer: return "Timer";
      default: return nullptr;
    }
  }

  bool isUnderRoot(const QObject* object) const {
    // The window's update requests go to the window, which may hold the root.
    if (object->isWidgetType() && root_.window() == object) return true;
    for (; object != nullptr; object = object->parent()) {
      if (object == &root_) return true;
    }
    return false;
  }

  const QWidget& root_;
  std::map<std::string, std::map<std::string, int>> counts_;
};

/// A clock slower than this (a relative time's "2 minutes ago") is not work a settled screen asks for.
constexpr int frameTimerBoundMs = 1000;

/// The timers and animations under the root that will soon ask for work again.
std::vector<std::string> pendingWork(const QWidget& root) {
  std::vector<std::string> pending;
  for (const QTimer* timer : root.findChildren<QTimer*>()) {
    if (!timer->isActive() || timer->interval() >= frameTimerBoundMs) continue;
    std::ostringstream line;
    line << "active timer of " << timer->interval() << " ms";
    if (const QObject* owner = timer->parent()) line << " under " << owner->metaObject()->className();
    pending.push_back(line.str());
  }
  for (const QAbstractAnimation* animation : root.findChildren<QAbstractAnimation*>()) {
    if (animation->state() != QAbstractAnimation::Running) continue;
    std::ostringstream line;
    line << "running " << animation->metaObject()->className();
    if (const QObject* owner = animation->parent()) line << " under " << owner->metaObject()->className();
    pending.push_back(line.str());
  }
  return pending;
}

std::string describe(const std::string& kind, const std::map<std::string, int>& byClass) {
  int total = 0;
  std::vector<std::pair<int, std::string>> ordered;
  for (const auto& [name, count] : byClass) {
    total += count;
    ordered.emplace_back(count, name);
  }
  std::sort(ordered.rbegin(), ordered.rend());
  std::ostringstream line;
  line << kind << " x" << total << ":";
  for (std::size_t i = 0; i < ordered.size() && i < 4; ++i) line << (i == 0 ? " " : ", ") << ordered[i].second;
  return line.str();
}

}  // namespace

std::vector<std::string> busyWork(QWidget& root, int settle, int quiet) {
  WorkCounter counter(root);
  // What the last turns asked for says what keeps the screen busy; the settling before them does not.
  std::deque<std::map<std::string, std::map<std::string, int>>> recent;
  int quietInARow = 0;
  bool waitForTimer = false;
  for (int turn = 0; turn < settle; ++turn) {
    // While a short timer is active (a fade, a delayed hide) a turn waits for its event: each of its
    // ticks is a turn, so a timer that ends lets the screen settle and one that runs on keeps it busy.
    QApplication::processEvents(waitForTimer ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents
                                             : QEventLoop::AllEvents);
    auto counts = counter.take();
    waitForTimer = !pendingWork(root).empty();
    const bool idle = counts.empty() && !waitForTimer;
    recent.push_back(std::move(counts));
    if (recent.size() > static_cast<std::size_t>(quiet)) recent.pop_front();
    quietInARow = idle ? quietInARow + 1 : 0;
    if (quietInARow >= quiet) return {};
  }
  std::map<std::string, std::map<std::string, int>> asked;
  for (const auto& counts : recent) {
    for (const auto& [kind, byClass] : counts) {
      for (const auto& [name, count] : byClass) asked[kind][name] += count;
    }
  }
  std::vector<std::string> busy;
  for (const auto& [kind, byClass] : asked) busy.push_back(describe(kind, byClass));
  for (std::string& line : pendingWork(root)) busy.push_back(std::move(line));
  return busy;
}

}  // namespace quorvex::testing
