// The diff document view over one file's diff of 100,000 and 1,000,000 lines, unified and split, on
// the offscreen platform, painting into an image: the time from assigning the items to the first
// painted frame, the time of a frame after scrolling one page and one line, and the memory the view
// adds per row (heap bytes in use before and after, from mallinfo2), the row pictures it keeps after a
// scroll (pictureMiB) and the process's peak (maxrss).
// Between scroll frames the event loop runs until the view's idle work (shaping the rows a page
// ahead and drawing their pictures and the scroll bar's) is done, as it does between frames on
// screen; the loop's time per frame is reported beside the frame's (idleMs: that work and the shown
// view's own repaint of its offscreen window), and so
// is the machine-speed probe's time (probeMs, about 100 ms on the development machine), so that a
// figure from a slower core can be read as one.
// Paging back to back (a held Page Down, a fast drag) gives the loop no idle time: the page frames
// follow each other with no idle work between them, each shaping the rows it shows itself.
// A one-line file of 10 MB (a minified bundle) is opened in both modes, as shown and as a page laid
// out hidden first.
#include "PlatformDiffText/DiffItemRenderer.h"
#include "PlatformDiffText/RowLayoutView.h"

#include "MachineSpeed.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QElapsedTimer>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quorvex;

constexpr int kWidth = 1400;
constexpr int kHeight = 900;

QApplication& application() {
  static int argc = 1;
  static char name[] = "PlatformDiffTextBenchmarks";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

double heapInUse() { return static_cast<double>(mallinfo2().uordblks); }

double maxRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A source file of `lines` lines with a change every 50 lines (two lines replaced by two), each line
// coloured in three runs as a highlighter would.
struct LargeDiff {
  DiffFile file;
  std::vector<std::string> head;
  HighlightedLineMap syntax;

  explicit LargeDiff(int lines) : file("src/large.cpp", std::nullopt, {}, DiffFile::Status::modified, false) {
    head.reserve(static_cast<std::size_t>(lines));
    for (int i = 1; i <= lines; ++i) {
      head.push_back("    auto value_" + std::to_string(i) + " = compute(items[" + std::to_string(i % 97) + "], options);");
    }
    std::vector<Hunk> hunks;
    for (int start = 20; start + 10 <= lines; start += 50) {
      std::vector<DiffLine> hunk;
      int oldLine = start;
      int newLine = start;
      for (int k = 0; k < 3; ++k, ++oldLine, ++newLine) {
        hunk.emplace_back(DiffLine::Kind::context, head[static_cast<std::size_t>(newLine - 1)], oldLine, newLine);
      }
      for (int k = 0; k < 2; ++k, ++oldLine) {
        hunk.emplace_back(DiffLine::Kind::removed, "    auto old_" + std::to_string(oldLine) + " = 0;", oldLine, std::nullopt);
      }
      for (int k = 0; k < 2; ++k, ++newLine) {
        hunk.emplace_back(DiffLine::Kind::added, head[static_cast<std::size_t>(newLine - 1)], std::nullopt, newLine);
      }
      for (int k = 0; k < 3; ++k, ++oldLine, ++newLine) {
        hunk.emplace_back(DiffLine::Kind::context, head[static_cast<std::size_t>(newLine - 1)], oldLine, newLine);
      }
      hunks.emplace_back(start, start, std::move(hunk));
    }
    file = DiffFile("src/large.cpp", std::nullopt, std::move(hunks), DiffFile::Status::modified, false);
    for (int i = 1; i <= lines; ++i) {
      AttributedText text(head[static_cast<std::size_t>(i - 1)]);
      text.setHighlightForegroundColor(4, 4, HighlightColor{0.6, 0.1, 0.6, 1});
      text.setHighlightForegroundColor(17, 7, HighlightColor{0.1, 0.3, 0.8, 1});
      syntax.emplace(i, std::move(text));
    }
  }
};

const DiffRenderedItems& rendered(int lines, DiffRenderMode mode) {
  static std::map<std::pair<int, DiffRenderMode>, std::unique_ptr<DiffRenderedItems>> cache;
  auto& slot = cache[{lines, mode}];
  if (!slot) {
    const LargeDiff diff(lines);
    slot = std::make_unique<DiffRenderedItems>(DiffItemRenderer::render(diff.file, diff.head, nullptr, diff.syntax, nullptr, mode));
  }
  return *slot;
}

std::unique_ptr<RowLayoutView> shownView(DiffRenderMode mode) {
  auto view = std::make_unique<RowLayoutView>(DiffRenderedItems{}, mode, Appearance::light);
  view->resize(kWidth, kHeight);
  view->show();
  QCoreApplication::processEvents();
  return view;
}

void paintFrame(RowLayoutView& view, QImage& image) {
  QPainter painter(&image);
  view.render(&painter);
}

DiffRenderMode modeOf(const benchmark::State& state) {
  return state.range(1) == 0 ? DiffRenderMode::unified : DiffRenderMode::split;
}

// A shown view with the items of the state's size and mode, its first frame painted into the image.
std::unique_ptr<RowLayoutView> paintedView(const benchmark::State& state, QImage& image) {
  application();
  const DiffRenderMode mode = modeOf(state);
  auto view = shownView(mode);
  view->setItems(rendered(static_cast<int>(state.range(0)), mode), DocumentChange::newDocument);
  paintFrame(*view, image);
  return view;
}

// Assigning the items, laying out the visible rows (measuring them) and painting the first frame.
void BM_FirstFrame(benchmark::State& state) {
  application();
  const int lines = static_cast<int>(state.range(0));
  const DiffRenderMode mode = modeOf(state);
  const DiffRenderedItems& items = rendered(lines, mode);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  double viewBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto view = shownView(mode);
    DiffRenderedItems copy = items;
    const double before = heapInUse();
    state.ResumeTiming();
    view->setItems(std::move(copy), DocumentChange::newDocument);
    paintFrame(*view, image);
    state.PauseTiming();
    // The view's own share: the heap it holds beyond the items it was handed.
    viewBytes = heapInUse() - before;
    view.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(items.items.size());
  state.counters["viewBytesPerRow"] = viewBytes / static_cast<double>(items.items.size());
  state.counters["maxrssMiB"] = maxRssMiB();
}

// A frame after scrolling by one page (range 2 = 0) or one line (1): the layout pass (measuring the
// rows that enter) and the paint. Scrolling runs down the file, so pages are new rows each time.
void BM_ScrollFrame(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  auto view = paintedView(state, image);
  QScrollBar* bar = view->verticalScrollBar();
  const int step = state.range(2) == 0 ? bar->pageStep() : bar->singleStep();
  // What the loop does while no frame is due: the view's idle work, untimed but measured.
  double idleMs = 0;
  const auto idle = [&] {
    QElapsedTimer clock;
    clock.start();
    do {
      QCoreApplication::processEvents();
    } while (view->isShapingAhead());
    idleMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
  };
  idle();
  idleMs = 0;
  for (auto _ : state) {
    const int next = bar->value() + step;
    bar->setValue(next > bar->maximum() ? 0 : next);
    paintFrame(*view, image);
    state.PauseTiming();
    idle();
    state.ResumeTiming();
  }
  static const double probeMs = benchmarks::machineSpeedProbeMilliseconds();
  const auto counters = view->counters();
  state.counters["idleMs"] = idleMs / static_cast<double>(state.iterations());
  state.counters["probeMs"] = probeMs;
  state.SetLabel("goal: <= 8 ms at probeMs ~100, <= 16.7 ms (one 60 Hz frame) at twice that");
  state.counters["activeLineViews"] = static_cast<double>(counters.activeLineViews);
  state.counters["cachedHeights"] = static_cast<double>(counters.cachedHeights);
  state.counters["pictureMiB"] = static_cast<double>(counters.pictureBytes) / (1024.0 * 1024.0);
  state.counters["maxrssMiB"] = maxRssMiB();
}

// Page frames back to back: scroll by one page and paint, again and again, with no idle work between
// frames. Runs down the file from the top; each frame is timed alone, and the median and the worst
// are reported beside the one 60 Hz frame they must fit in, with the peak memory (which what the
// frames let go of must not grow).
void BM_PageScrollBackToBack(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  auto view = paintedView(state, image);
  do {
    QCoreApplication::processEvents();
  } while (view->isShapingAhead());
  QScrollBar* bar = view->verticalScrollBar();
  const int step = bar->pageStep();
  std::vector<double> frameMs;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    const int next = bar->value() + step;
    bar->setValue(next > bar->maximum() ? 0 : next);
    paintFrame(*view, image);
    frameMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
  }
  std::sort(frameMs.begin(), frameMs.end());
  static const double probeMs = benchmarks::machineSpeedProbeMilliseconds();
  state.counters["medianFrameMs"] = frameMs.empty() ? 0 : frameMs[frameMs.size() / 2];
  state.counters["worstFrameMs"] = frameMs.empty() ? 0 : frameMs.back();
  state.counters["frame60HzMs"] = 1000.0 / 60.0;
  state.counters["probeMs"] = probeMs;
  state.counters["maxrssMiB"] = maxRssMiB();
  state.SetLabel("goal: every frame within one 60 Hz frame (16.7 ms)");
}

// A file of one line of `bytes` bytes (a minified bundle), added whole.
struct OneLineFile {
  DiffFile file;
  std::vector<std::string> head;

  explicit OneLineFile(std::size_t bytes) : file("dist/bundle.min.js", std::nullopt, {}, DiffFile::Status::added, false) {
    std::string line;
    line.reserve(bytes + 64);
    for (int i = 0; line.size() < bytes; ++i) line += "function f" + std::to_string(i) + "(a,b){return a+b*" + std::to_string(i) + "};";
    line.resize(bytes);
    head.push_back(line);
    std::vector<Hunk> hunks;
    hunks.emplace_back(0, 1, std::vector<DiffLine>{DiffLine(DiffLine::Kind::added, line, std::nullopt, 1)});
    file = DiffFile("dist/bundle.min.js", std::nullopt, std::move(hunks), DiffFile::Status::added, false);
  }
};

// Opening a one-line file of 10 MB: rendering its items, assigning them to the view, laying the row
// out and painting the first frame; with range 2 = 1 the items arrive while the view is a hidden
// page's narrow size (84 x 30), which it is then given its size after. Then a frame after a page of
// scrolling through the row (scrollMs). Goal: within a second (a frame's time for the row itself).
void BM_OneLineFile(benchmark::State& state) {
  application();
  const OneLineFile diff(static_cast<std::size_t>(state.range(0)));
  const DiffRenderMode mode = modeOf(state);
  const bool hiddenFirst = state.range(2) != 0;
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  double scrollMs = 0;
  double rowHeight = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<RowLayoutView>(DiffRenderedItems{}, mode, Appearance::light);
    view->resize(hiddenFirst ? QSize(84, 30) : QSize(kWidth, kHeight));
    if (!hiddenFirst) {
      view->show();
      QCoreApplication::processEvents();
    }
    state.ResumeTiming();
    view->setItems(DiffItemRenderer::render(diff.file, diff.head, nullptr, {}, nullptr, mode), DocumentChange::newDocument);
    if (hiddenFirst) {
      view->resize(kWidth, kHeight);
      view->show();
    }
    paintFrame(*view, image);
    state.PauseTiming();
    rowHeight = view->itemHeight(0);
    QElapsedTimer timer;
    timer.start();
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->value() + bar->pageStep());
    paintFrame(*view, image);
    scrollMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    view.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(state.range(0));
  state.counters["rowHeight"] = rowHeight;
  state.counters["scrollMs"] = scrollMs;
  state.SetLabel("goal: within 1000 ms");
}

}  // namespace

BENCHMARK(BM_OneLineFile)
    ->ArgNames({"bytes", "split", "hiddenFirst"})
    ->Args({100'000, 0, 0})
    ->Args({1'000'000, 0, 0})
    ->Args({10'000'000, 0, 0})
    ->Args({10'000'000, 1, 0})
    ->Args({10'000'000, 0, 1})
    ->Args({10'000'000, 1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame)
    ->ArgNames({"lines", "split"})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrame)
    ->ArgNames({"lines", "split", "line"})
    ->Args({100'000, 0, 0})
    ->Args({100'000, 0, 1})
    ->Args({100'000, 1, 0})
    ->Args({100'000, 1, 1})
    ->Args({1'000'000, 0, 0})
    ->Args({1'000'000, 1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageScrollBackToBack)
    ->ArgNames({"lines", "split"})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);
