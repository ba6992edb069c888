// One Markdown view's work for texts a model or an MCP client can store: parsing, building the text
// document, laying it out at 600 points and painting the first screen (600 x 900) into an image, and
// showing it in a view, for an ordinary finding and for hostile inputs (4,000 nested quotes, a 1 MiB
// word, 100 KB of nested emphasis, 100,000 paragraphs, tables of 500 columns up to 1 MB, lines of
// pipes between delimiter rows), and for findings of 20,000 characters (the longest body a review
// tool takes) made of one shape each, beside an ordinary one: links, code spans, emphasis, a wide
// table.
#include "DesignSystemComponents/MarkdownDocument.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"
#include "DesignSystemComponents/MarkdownTheme.h"
#include "DesignSystemTokens/Palette.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace quorvex;

QApplication& application() {
  static int argc = 1;
  static char name[] = "DesignSystemBenchmarks";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

std::string repeated(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// `part` repeated to `length` characters (ASCII parts only).
std::string filled(std::string_view part, std::size_t length) {
  std::string out;
  while (out.size() + part.size() <= length) out += part;
  return out;
}

std::string table500Columns(std::size_t length) {
  std::string out = repeated("|h", 500) + "|\n" + repeated("|-", 500) + "|\n";
  return out + filled("|x|\n", length - out.size());
}

struct Input {
  const char* name;
  std::function<std::string()> make;
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all{
      {"OrdinaryFinding",
       [] {
         return repeated("The **handler** reads `config.timeout` before [it is set](https://example.com/docs).\n\n"
                         "- first point\n- second point with *emphasis*\n\n```cpp\nint x = 1;\n```\n\n",
                         8);
       }},
      {"NestedQuotes4000", [] { return repeated(">", 4000) + " deep"; }},
      {"Word1MiB", [] { return std::string(1 << 20, 'w'); }},
      {"NestedEmphasis100KB", [] { return repeated("*", 50'000) + "x" + repeated("*", 50'000); }},
      {"Paragraphs100000", [] { return repeated("p\n\n", 100'000); }},
      {"Table500Columns",
       [] { return repeated("|h", 500) + "|\n" + repeated("|-", 500) + "|\n" + repeated("|x|\n", 2000); }},
      {"Table500Columns100KB", [] { return table500Columns(100'000); }},
      {"Table500Columns1MB", [] { return table500Columns(1'000'000); }},
      {"Finding20000Ordinary",
       [] {
         return filled("The **handler** reads `config.timeout` before [it is set](https://example.com/docs).\n\n"
                       "- first point\n- second point with *emphasis*\n\n```cpp\nint x = 1;\n```\n\n",
                       20'000);
       }},
      {"Finding20000Links", [] { return filled("[a](https://e.co) ", 20'000); }},
      {"Finding20000CodeSpans", [] { return filled("`a` ", 20'000); }},
      {"Finding20000Emphasis", [] { return filled("*a* ", 20'000); }},
      {"Finding20000WideTable", [] { return table500Columns(20'000); }},
      // Every delimiter row that does not match its header has the lines before it tried again.
      {"PipeLinesBetweenDelimiterRows100KB", [] { return filled(repeated("|", 50) + "\n|-|\n", 100'000); }},
  };
  return all;
}

const MarkdownTheme& theme() {
  static const MarkdownTheme t = MarkdownTheme::make(13, std::nullopt, Palette::standard());
  return t;
}

void BM_Parse(benchmark::State& state) {
  const std::string text = inputs()[static_cast<std::size_t>(state.range(0))].make();
  state.SetLabel(inputs()[static_cast<std::size_t>(state.range(0))].name);
  for (auto _ : state) benchmark::DoNotOptimize(MarkdownDocument::parse(text));
}

// Building the text document alone.
void BM_Build(benchmark::State& state) {
  application();
  const auto& input = inputs()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(input.name);
  const MarkdownDocument parsed = MarkdownDocument::parse(input.make());
  for (auto _ : state) benchmark::DoNotOptimize(makeMarkdownTextDocument(parsed, theme(), Appearance::light));
}

// Building, laying out and painting one screen: what showing a stored text costs the main thread.
void BM_BuildLayOutAndPaint(benchmark::State& state) {
  application();
  const auto& input = inputs()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(input.name);
  const MarkdownDocument parsed = MarkdownDocument::parse(input.make());
  QImage canvas(600, 900, QImage::Format_ARGB32_Premultiplied);
  double characters = 0;
  for (auto _ : state) {
    auto document = makeMarkdownTextDocument(parsed, theme(), Appearance::light);
    document->setTextWidth(600);
    benchmark::DoNotOptimize(document->size());
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    document->drawContents(&painter, QRectF(0, 0, 600, 900));
    characters = document->characterCount();
  }
  state.counters["shownCharacters"] = characters;
}

// The view itself: made for a parsed text (which builds its document), measured at 600 points and
// drawn: what a card showing the text costs.
void BM_ShowInView(benchmark::State& state) {
  application();
  const auto& input = inputs()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(input.name);
  const MarkdownDocument parsed = MarkdownDocument::parse(input.make());
  QImage canvas(600, 900, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    MarkdownText view(parsed, 13);
    const int height = view.heightForWidth(600);
    view.resize(600, std::min(height, 900));
    canvas.fill(Qt::white);
    view.render(&canvas);
    benchmark::DoNotOptimize(height);
  }
}

BENCHMARK(BM_Parse)->DenseRange(0, static_cast<int>(inputs().size()) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->DenseRange(0, static_cast<int>(inputs().size()) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLayOutAndPaint)
    ->DenseRange(0, static_cast<int>(inputs().size()) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowInView)->DenseRange(0, static_cast<int>(inputs().size()) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
