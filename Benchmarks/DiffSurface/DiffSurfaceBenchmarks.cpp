// The Diff tab switching from a small file to a 20,000-line file (100 hunks), offscreen, painting into
// an image: the time from the selection to the first painted frame, then (counters) when the file's
// lines, intra-line ranges and colours have arrived, each followed by a painted frame, and the longest
// stall of the main thread until the coloured rows are shown (the largest gap between the ticks of a
// 1 ms timer). "Cold" shows the file for the first time in a fresh controller; "warm" comes back to it with everything cached.
#include "FeaturesDiff/DiffSurfaceView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesDiff/SingleFileDiffView.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "HighlightKit/HighlightCache.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformQt/QtMainQueue.h"
#include "TestSupport/GitRepoBuilder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorvex {
namespace {

constexpr int kLines = 20'000;
constexpr int kChangeEvery = 200;
constexpr int kWidth = 1400;
constexpr int kHeight = 900;
const std::string kBig = "src/big.cpp";
const std::string kSmall = "src/small.cpp";

// QApplication keeps references to argc and argv, so both are static and live as long as it does.
// The platform variable has to be set before the constructor, which reads it.
QApplication& application() {
  static int argc = 1;
  static char name[] = "DiffSurfaceBenchmarks";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

std::string source(int lines, bool changed, int changeEvery = kChangeEvery) {
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 64);
  for (int i = 1; i <= lines; ++i) {
    text += "    auto value_" + std::to_string(i) + " = compute(items[" + std::to_string(i % 97) + "], options);";
    if (changed && i % changeEvery == 0) text += " // changed";
    text += "\n";
  }
  return text;
}

// Both files are committed unchanged first, then again with marked lines on "head", so comparing
// head with base finds changes in each.
struct Fixture {
  Fixture() {
    repo.write(kBig, source(kLines, false));
    repo.write(kSmall, source(40, false));
    repo.commit("base");
    repo.checkoutNewBranch("head");
    repo.write(kBig, source(kLines, true));
    repo.write(kSmall, source(40, true, 10));
    repo.commit("change");
  }
  GitRepoBuilder repo{"base"};
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  std::shared_ptr<GitServiceLibgit2> git = std::make_shared<GitServiceLibgit2>();
  std::shared_ptr<FileContentReaderLive> reader = std::make_shared<FileContentReaderLive>();
};

// Built on first use and then shared by every Screen, so a cold run repeats the controller's work
// but not the writing of the repository.
Fixture& fixture() {
  static Fixture* instance = new Fixture();
  return *instance;
}

QtMainQueue& mainQueue() {
  static QtMainQueue* queue = new QtMainQueue;  // outlives every background job of the run
  return *queue;
}

// Returns silently once the timeout passes, so a caller that depends on the condition must test it
// again. A condition that already holds processes no events.
void runUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The largest gap between ticks of a 1 ms timer while it runs.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(1);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    longest_ = {};
    last_ = std::chrono::steady_clock::now();
    timer_.start();
  }
  // The time since the last tick counts too, because a block still running at the stop has had no
  // tick to record it. With ticks at 1 and 2 ms and a stop at 42 ms, the result is 40.
  double stopMs() {
    timer_.stop();
    longest_ = std::max(longest_, std::chrono::steady_clock::now() - last_);
    return std::chrono::duration<double, std::milli>(longest_).count();
  }

 private:
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::duration longest_{};
};

// The surface is built from references to the controller and the settings, so it is declared after
// them and destroyed before them.
struct Screen {
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  std::unique_ptr<RepoDetailController> controller;
  std::unique_ptr<DiffSurfaceView> surface;
  QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};

  Screen() {
    Fixture& f = fixture();
    Repo repo(RepoID::random(), "large", f.bookmarks->makeBookmark(f.repo.path()), "base", now(), std::nullopt,
              std::nullopt);
    // The highlight cache is new for each Screen, so no colours carry over from an earlier one.
    controller = std::make_unique<RepoDetailController>(repo, f.bookmarks, f.git, f.reader,
                                                        std::make_shared<HighlightCache>(64),
                                                        RepoRoute::branchAgainstBase("head", "base"), mainQueue());
    bool loaded = false;
    controller->loadBranches([&] { loaded = true; });
    runUntil([&] { return loaded && controller->diff() != nullptr; });
    surface = std::make_unique<DiffSurfaceView>(*controller, nullptr, std::vector<Comment>{}, *settings);
    surface->resize(kWidth, kHeight);
    surface->show();
    // Leaves the small file selected and coloured, so that choosing the large one is a real
    // switch.
    show(kSmall);
  }

  bool coloured(const std::string& id) const { return controller->highlightedByFile().contains(id); }

  void show(const std::string& id) {
    controller->setSelectedFilePath(id);
    runUntil([&] { return coloured(id); });
    paint();
  }

  void paint() {
    QPainter painter(&image);
    surface->render(&painter);
  }
};

double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

void BM_SwitchToLargeFile(benchmark::State& state) {
  application();
  const bool warm = state.range(0) == 1;
  StallMeter stalls;
  // Each iteration overwrites these, so the counters report the last iteration, not an average.
  double linesMs = 0, spansMs = 0, colouredMs = 0, longestStallMs = 0, framesAfterMs = 0;
  std::unique_ptr<Screen> screen;
  for (auto _ : state) {
    state.PauseTiming();
    if (!screen || !warm) {
      screen.reset();
      screen = std::make_unique<Screen>();
    }
    // The first visit fills the caches; going back to the small file makes the timed selection a
    // change again.
    if (warm) {
      screen->show(kBig);
      screen->show(kSmall);
    }
    RepoDetailController& controller = *screen->controller;
    QElapsedTimer clock;
    state.ResumeTiming();

    // No events are processed between the selection and the paint, so the benchmark's own time
    // covers just these two calls. The clock keeps running while timing is paused, so later
    // arrivals are also measured from the selection.
    clock.start();
    controller.setSelectedFilePath(kBig);
    screen->paint();

    state.PauseTiming();
    // What follows the first frame: each arrival renders the rows again and is painted.
    stalls.start();
    bool lines = false, spans = false;
    // The signal can fire repeatedly; the flags keep the first time for each kind. Painting comes
    // first, so each time includes its frame.
    auto connection = QObject::connect(&controller, &RepoDetailController::fileContentChanged, [&] {
      screen->paint();
      if (!lines && controller.fileLinesSettled(kBig)) {
        lines = true;
        linesMs = msSince(clock);
      }
      if (!spans && controller.intraLineByFile().contains(kBig)) {
        spans = true;
        spansMs = msSince(clock);
      }
    });
    runUntil([&] {
      const SingleFileDiffView* view = screen->surface->singleFileView();
      return screen->coloured(kBig) && view != nullptr && !view->renderPending();
    });
    colouredMs = msSince(clock);
    QElapsedTimer frame;
    frame.start();
    screen->paint();
    framesAfterMs = msSince(frame);
    // Stopped after the last paint, so that frame counts as a possible stall.
    longestStallMs = stalls.stopMs();
    // The handler captures this iteration's locals by reference, while a warm controller lives on
    // into the next iteration. Left connected, it would write to variables that no longer exist.
    QObject::disconnect(connection);
    if (!screen->coloured(kBig)) state.SkipWithError("the large file was not coloured");
    state.ResumeTiming();
  }
  state.counters["linesMs"] = linesMs;
  state.counters["spansMs"] = spansMs;
  state.counters["colouredMs"] = colouredMs;
  state.counters["longestStallMs"] = longestStallMs;
  state.counters["frameMs"] = framesAfterMs;
}

}  // namespace
}  // namespace quorvex

// The count is fixed because the library otherwise repeats until the timed part alone is long
// enough, and the untimed setup would be repeated with it.
BENCHMARK(quorvex::BM_SwitchToLargeFile)
    ->ArgNames({"warm"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
