// A review run on screen, offscreen, with every main-thread task timed (each event the application
// delivers at the top level: the buffer's flush, the model's announcement, layout, paint, timers).
//
// Timeline: 5,000 activity events from three reviewers working in parallel reach a shown timeline in
// batches of 50, the way the coalescing buffer delivers them; after each batch the event loop runs
// until the batch is painted and the follow-up scroll has happened. Counters: the longest task, and
// the main-thread time of a batch over the first and the last 500 events (a timeline whose cost
// follows the rows already shown gets slower towards the end).
//
// Width change: the timeline of all 5,000 events, pinned to its end, narrowed and widened again: the
// longest task until every row is measured at the new width and the view is back at its end.
//
// Report: 500 findings over 10 files shown in the report's scroll area: the longest task while the
// section is built, laid out and first painted (its first screen of rows included), then the longest
// task while it is scrolled through page by page.
//
// Notes: the overview of a finished review of 50,000 architectural notes (about 7.5 MB of note text,
// as one agent's answer under its 8 MB cap gives) shown in a window of 1280 x 800: the time from the
// view's construction until its first screen of notes is built and painted (goal: within 1 s), the
// longest main-thread task meanwhile, and the memory that showing it added (VmRSS after it beside
// VmRSS before it, and the peak, VmHWM reset before it: goal at most 100 MiB).
#include "CoreStreaming/ReviewActivityModel.h"
#include "FeaturesAIReview/AIReviewOverviewView.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformQt/QtMainQueue.h"
#include "ReviewReportPresentation/AnnotationsSection.h"
#include "ReviewReportPresentation/FindingsSection.h"
#include "ReviewRunPresentation/ActivityGroupView.h"
#include "ReviewRunPresentation/ActivityNodeRow.h"
#include "ReviewRunPresentation/ActivityRowsView.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace {

constexpr int kEvents = 5'000;
constexpr int kBatch = 50;
constexpr int kFindings = 500;
constexpr int kFiles = 10;

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times every event delivered at the top level of the event loop.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    const bool handled = QApplication::notify(receiver, event);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs = threadCpuMs() - cpuStart;
    --depth_;
    longestMs = std::max(longestMs, ms);
    longestCpuMs = std::max(longestCpuMs, cpuMs);
    totalMs += ms;
    totalCpuMs += cpuMs;
    return handled;
  }

  void restart() {
    longestMs = longestCpuMs = 0;
    totalMs = totalCpuMs = 0;
  }

  // Wall-clock times, and the main thread's own CPU time (which other processes on a loaded machine
  // do not stretch).
  double longestMs = 0;
  double totalMs = 0;
  double longestCpuMs = 0;
  double totalCpuMs = 0;

 private:
  int depth_ = 0;
};

TimedApplication& application() {
  static int argc = 1;
  static char name[] = "AIReviewBenchmarks";
  static char* argv[] = {name, nullptr};
  static TimedApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TimedApplication(argc, argv);
  }();
  return *app;
}

QtMainQueue& mainQueue() {
  static QtMainQueue* queue = new QtMainQueue;
  return *queue;
}

// Runs the event loop until `done` holds and nothing is left to deliver.
void runUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();
}

// The i-th event of the run: each reviewer thinks, calls a tool, finishes it and reports progress.
ReviewActivityEvent activityEvent(int i) {
  static const std::vector<ReviewerID> reviewers{ReviewerID("openai/gpt-5"), ReviewerID("or/claude-sonnet"),
                                                 ReviewerID("acp/codex")};
  const ReviewerID& reviewer = reviewers[static_cast<std::size_t>(i % 3)];
  const int step = i / 3;
  const std::string n = std::to_string(step / 4);
  const std::string path = "src/module" + std::to_string(step % 17) + "/file" + n + ".cpp";
  switch (step % 4) {
    case 0:
      return {reviewer, AgentSessionEvent::thought("Looking at how **file " + n + "** handles its inputs.")};
    case 1:
      return {reviewer, AgentSessionEvent::toolActivity(AgentToolActivity{
                            "t" + n, std::nullopt, "read", AgentToolStatus::inProgress, {AgentToolLocation(path, 12)},
                            std::nullopt})};
    case 2:
      return {reviewer, AgentSessionEvent::toolActivity(AgentToolActivity{
                            "t" + n, std::nullopt, "read", AgentToolStatus::completed, {AgentToolLocation(path, 12)},
                            std::nullopt})};
    default:
      return {reviewer, AgentSessionEvent::progressPreamble("Checked the callers of file " + n)};
  }
}

// A parallel run of three reviewers and its timeline, shown.
struct ShownRun {
  explicit ShownRun(bool showRawThoughts)
      : timeline(model,
                 {Reviewer("openai", "gpt-5", VendorID("openai")), Reviewer("or", "claude-sonnet", VendorID("anthropic")),
                  Reviewer("acp", "codex", VendorID::unknown())},
                 {ProviderDescriptor{ProviderID("or"), "OpenRouter"}}, std::nullopt, showRawThoughts) {
    timeline.resize(900, 700);
    timeline.show();
    model.reset(ReviewMode::parallel);
  }

  ReviewActivityModel model{mainQueue(), std::chrono::milliseconds(1)};
  ReviewActivityTimeline timeline;
};

bool isRemeasuring(const ReviewActivityTimeline& timeline) {
  return std::any_of(timeline.groupViews().begin(), timeline.groupViews().end(),
                     [](const ActivityGroupView* view) { return view->rowsView()->isRemeasuring(); });
}

void BM_TimelineStreaming(benchmark::State& state) {
  TimedApplication& app = application();
  const bool showRawThoughts = state.range(0) == 1;
  double longest = 0, early = 0, late = 0, total = 0, longestCpu = 0, earlyCpu = 0, lateCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ShownRun run(showRawThoughts);
    ReviewActivityModel& model = run.model;
    ReviewActivityTimeline& timeline = run.timeline;
    runUntil([] { return true; });
    state.ResumeTiming();

    longest = early = late = total = longestCpu = earlyCpu = lateCpu = 0;
    for (int first = 0; first < kEvents; first += kBatch) {
      app.restart();
      for (int i = first; i < first + kBatch; ++i) model.record(activityEvent(i));
      runUntil([&] { return model.pendingCount() == 0 && !timeline.isAutoScrollPending(); });
      longest = std::max(longest, app.longestMs);
      longestCpu = std::max(longestCpu, app.longestCpuMs);
      total += app.totalMs;
      if (first < 500) {
        early += app.totalMs;
        earlyCpu += app.totalCpuMs;
      }
      if (first >= kEvents - 500) {
        late += app.totalMs;
        lateCpu += app.totalCpuMs;
      }
    }
    // Rows that finish their layout late, or are measured at the width the scroll bar left them
    // over later turns, move the end once more.
    QElapsedTimer settle;
    settle.start();
    runUntil([&] { return settle.elapsed() > 50 && !isRemeasuring(timeline) && !timeline.isAutoScrollPending(); });
    if (timeline.verticalScrollBar()->value() != timeline.verticalScrollBar()->maximum()) {
      const std::string where = std::to_string(timeline.verticalScrollBar()->value()) + " of " +
                                std::to_string(timeline.verticalScrollBar()->maximum()) +
                                (timeline.isPinnedToBottom() ? ", pinned" : ", unpinned") +
                                (isRemeasuring(timeline) ? ", measuring" : "");
      state.SkipWithError(("the timeline did not follow the activity to its end: " + where).c_str());
    }
  }
  const double batchesPer500 = 500.0 / kBatch;
  state.counters["longest_task_ms"] = longest;
  state.counters["longest_task_cpu_ms"] = longestCpu;
  state.counters["batch_ms_first_500"] = early / batchesPer500;
  state.counters["batch_ms_last_500"] = late / batchesPer500;
  state.counters["batch_cpu_ms_first_500"] = earlyCpu / batchesPer500;
  state.counters["batch_cpu_ms_last_500"] = lateCpu / batchesPer500;
  state.counters["run_main_thread_ms"] = total;
}
BENCHMARK(BM_TimelineStreaming)->Arg(0)->Arg(1)->ArgName("raw_thoughts")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TimelineWidthChange(benchmark::State& state) {
  TimedApplication& app = application();
  const bool showRawThoughts = state.range(0) == 1;
  double longest = 0, longestCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ShownRun run(showRawThoughts);
    ReviewActivityModel& model = run.model;
    ReviewActivityTimeline& timeline = run.timeline;
    for (int first = 0; first < kEvents; first += kBatch) {
      for (int i = first; i < first + kBatch; ++i) model.record(activityEvent(i));
      runUntil([&] { return model.pendingCount() == 0 && !timeline.isAutoScrollPending(); });
    }
    state.ResumeTiming();

    longest = longestCpu = 0;
    for (int width : {640, 900}) {
      app.restart();
      timeline.resize(width, 700);
      QElapsedTimer settle;
      settle.start();
      runUntil([&] { return settle.elapsed() > 50 && !isRemeasuring(timeline) && !timeline.isAutoScrollPending(); });
      longest = std::max(longest, app.longestMs);
      longestCpu = std::max(longestCpu, app.longestCpuMs);
      if (isRemeasuring(timeline)) state.SkipWithError("the rows were not measured at the new width");
    }
    if (timeline.verticalScrollBar()->value() != timeline.verticalScrollBar()->maximum()) {
      state.SkipWithError("the timeline did not stay at its end");
    }
  }
  state.counters["longest_task_ms"] = longest;
  state.counters["longest_task_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_TimelineWidthChange)->Arg(0)->Arg(1)->ArgName("raw_thoughts")->Unit(benchmark::kMillisecond)->Iterations(1);

// One node row of each kind built (shown in a timeline-wide parent, a reasoning text's view included)
// and measured at the timeline's width.
void BM_NodeRowBuild(benchmark::State& state) {
  application();
  QWidget parent;
  parent.resize(900, 200);
  parent.show();
  const int kind = static_cast<int>(state.range(0));
  ReviewActivityFeed feed;
  for (int i = 0; i < 8; ++i) feed.apply(activityEvent(i * 3));
  const auto& nodes = feed.groups[0].nodes;
  const ReviewActivityNode& node = nodes[static_cast<std::size_t>(kind) % 3];
  for (auto _ : state) {
    auto* row = new ActivityNodeRow(ActivityNodeRowInput{1, 3, node, false, kind == 3}, &parent);
    row->show();
    // A finished reasoning text's view is made in a later turn: counted here too.
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(row->heightForWidth(844));
    delete row;
  }
  state.SetLabel(node.identity() + (kind == 3 ? " (text shown)" : ""));
}
BENCHMARK(BM_NodeRowBuild)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

Diff findingsDiff() {
  std::vector<DiffFile> files;
  for (int f = 0; f < kFiles; ++f) {
    std::vector<DiffLine> lines;
    for (int line = 1; line <= 600; ++line) {
      lines.emplace_back(line % 7 == 0 ? DiffLine::Kind::added : DiffLine::Kind::context,
                         "    auto value_" + std::to_string(line) + " = compute(items[" + std::to_string(line % 97) +
                             "], options);",
                         line % 7 == 0 ? std::nullopt : std::optional<std::int64_t>(line), line);
    }
    files.emplace_back("src/report/file" + std::to_string(f) + ".cpp", std::nullopt,
                       std::vector<Hunk>{Hunk(1, 1, std::move(lines))}, DiffFile::Status::modified, false);
  }
  return Diff(std::move(files));
}

std::vector<FindingsFileGroup> findingGroups(const ReviewerID& reviewer) {
  const ReviewID review = ReviewID::random();
  std::vector<FindingsFileGroup> groups;
  for (int f = 0; f < kFiles; ++f) {
    FindingsFileGroup group;
    group.path = "src/report/file" + std::to_string(f) + ".cpp";
    for (int i = 0; i < kFindings / kFiles; ++i) {
      const std::int64_t line = 5 + i * 11;
      group.comments.emplace_back(CommentID::random(), review, group.path, line,
                                  i % 3 == 0 ? CommentSeverity::warning : CommentSeverity::info,
                                  i % 2 == 0 ? CommentKind::bug : CommentKind::nit,
                                  std::optional<std::string>("Finding " + std::to_string(i) + " in file " + std::to_string(f)),
                                  "The value computed here is **never checked** before it is used; a caller passing an "
                                  "empty `items` reads past the end.",
                                  std::nullopt, std::nullopt, reviewer, std::nullopt, now());
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

void BM_ReportWithManyFindings(benchmark::State& state) {
  TimedApplication& app = application();
  const Reviewer reviewer("openai", "gpt-5", VendorID("openai"));
  const ReviewerByID byID{{{reviewer.id(), reviewer}}, {}};
  const Diff diff = findingsDiff();
  const auto groups = findingGroups(reviewer.id());
  double buildLongest = 0, scrollLongest = 0, buildLongestCpu = 0, scrollLongestCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QScrollArea report;
    report.setWidgetResizable(true);
    report.resize(1100, 900);
    report.show();
    runUntil([] { return true; });
    state.ResumeTiming();

    app.restart();
    // Built inside one task, as the overview builds its report.
    QMetaObject::invokeMethod(
        &report,
        [&] {
          auto* content = new QWidget;
          auto* column = new QVBoxLayout(content);
          column->setContentsMargins(28, 24, 28, 24);
          column->addWidget(new FindingsSection(groups, {}, diff, QStringLiteral("AIReviewOverviewReport"), byID,
                                                [](const std::string&, std::int64_t) {}, [](const UserComment&) {}));
          column->addStretch(1);
          report.setWidget(content);
        },
        Qt::QueuedConnection);
    // Until the rows near the first screen are built and laid out.
    QElapsedTimer settle;
    settle.start();
    runUntil([&] { return report.widget() != nullptr && settle.elapsed() > 200; });
    buildLongest = app.longestMs;
    buildLongestCpu = app.longestCpuMs;

    state.PauseTiming();
    app.restart();
    QScrollBar* bar = report.verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += report.viewport()->height()) {
      bar->setValue(value);
      runUntil([] { return true; });
    }
    scrollLongest = app.longestMs;
    scrollLongestCpu = app.longestCpuMs;
    state.counters["content_height_px"] = bar->maximum() + report.viewport()->height();
    state.ResumeTiming();
  }
  state.counters["build_longest_task_ms"] = buildLongest;
  state.counters["scroll_longest_task_ms"] = scrollLongest;
  state.counters["build_longest_task_cpu_ms"] = buildLongestCpu;
  state.counters["scroll_longest_task_cpu_ms"] = scrollLongestCpu;
}
BENCHMARK(BM_ReportWithManyFindings)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kNotes = 50'000;

/// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double statusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

/// Lets VmHWM start again from the current resident memory.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::vector<ReviewAnnotation> manyNotes(const ReviewerID& reviewer) {
  const ReviewID review = ReviewID::random();
  const std::array<AnnotationKind, 4> kinds{AnnotationKind::note, AnnotationKind::tradeoff, AnnotationKind::counterpoint,
                                            AnnotationKind::refinement};
  std::vector<ReviewAnnotation> notes;
  notes.reserve(kNotes);
  for (int i = 0; i < kNotes; ++i) {
    notes.emplace_back(ReviewAnnotationID::random(), review, kinds[static_cast<std::size_t>(i) % kinds.size()],
                       "Note " + std::to_string(i) + " on the module boundaries",
                       "The cache of module " + std::to_string(i % 97) +
                           " is filled by the **view** and read by the engine; keep one owner so that a reload "
                           "cannot see it half written.",
                       i % 5 == 0 ? std::optional<std::string>("Module " + std::to_string(i % 7)) : std::nullopt,
                       std::nullopt, reviewer, now());
  }
  return notes;
}

void BM_OverviewWithManyNotes(benchmark::State& state) {
  TimedApplication& app = application();
  const Reviewer reviewer("acp", "codex", VendorID::unknown());
  auto settings = makeSettingsStoreMemory();
  const auto notes = manyNotes(reviewer.id());
  double shownMs = 0, longest = 0, longestCpu = 0, addedMiB = 0, peakAddedMiB = 0, built = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    runUntil([] { return true; });
    const double before = statusMiB("VmRSS");
    resetPeak();
    state.ResumeTiming();

    app.restart();
    QElapsedTimer clock;
    clock.start();
    AIReviewOverviewView* view = nullptr;
    // Built inside one task, as the tab builds its panel.
    QMetaObject::invokeMethod(
        &window,
        [&] {
          AIReviewOverviewView::Inputs inputs;
          inputs.summary = ReviewSummary(notes.front().reviewId, "The change moves the caches behind one owner.",
                                         "codex", std::nullopt, std::nullopt, std::nullopt, now());
          inputs.annotations = notes;
          inputs.reviewerRoster = {reviewer};
          inputs.reviewerOutcomes = {ReviewerOutcome::succeeded()};
          inputs.selection = ReviewerSelection{inputs.reviewerRoster, ReviewMode::sequential, ReasoningEffort::medium};
          view = new AIReviewOverviewView(std::move(inputs), *settings);
          column->addWidget(view);
        },
        Qt::QueuedConnection);
    // Until the notes reach the bottom of the report's visible part, then painted.
    const auto firstScreenBuilt = [&] {
      if (view == nullptr) return false;
      const auto sections = view->findChildren<QWidget*>();
      for (QWidget* widget : sections) {
        auto* notesSection = dynamic_cast<AnnotationsSection*>(widget);
        if (notesSection == nullptr || notesSection->groups().empty()) continue;
        const auto threads = notesSection->builtThreads(0);
        if (threads.empty()) return false;
        QWidget* viewport = view->report()->viewport();
        return threads.back()->mapTo(viewport, QPoint(0, threads.back()->height())).y() >= viewport->height() ||
               notesSection->isComplete();
      }
      return false;
    };
    runUntil(firstScreenBuilt, 600'000);
    window.repaint();
    QCoreApplication::processEvents();
    shownMs = static_cast<double>(clock.elapsed());
    longest = app.longestMs;
    longestCpu = app.longestCpuMs;
    state.PauseTiming();
    if (!firstScreenBuilt()) state.SkipWithError("the first screen of notes was never built");
    addedMiB = statusMiB("VmRSS") - before;
    peakAddedMiB = statusMiB("VmHWM") - before;
    built = 0;
    for (QWidget* widget : view->findChildren<QWidget*>()) {
      if (dynamic_cast<AnnotationCard*>(widget) != nullptr) ++built;
    }
    delete view;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["notes"] = kNotes;
  state.counters["shown_ms"] = shownMs;
  state.counters["longest_task_ms"] = longest;
  state.counters["longest_task_cpu_ms"] = longestCpu;
  state.counters["rss_added_MiB"] = addedMiB;
  state.counters["peak_added_MiB"] = peakAddedMiB;
  state.counters["note_cards_built"] = built;
}
BENCHMARK(BM_OverviewWithManyNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorvex
