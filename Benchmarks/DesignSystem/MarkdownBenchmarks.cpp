// One Markdown view's work for texts a model or an MCP client can store: parsing, building the text
// document, laying it out at 600 points and painting the first screen (600 x 900) into an image, for
// an ordinary finding and for hostile inputs (4,000 nested quotes, a 1 MiB word, 100 KB of nested
// emphasis, 100,000 paragraphs, a table of 500 columns).
#include "DesignSystemComponents/MarkdownDocument.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"
#include "DesignSystemComponents/MarkdownTheme.h"
#include "DesignSystemTokens/Palette.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <benchmark/benchmark.h>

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

BENCHMARK(BM_Parse)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLayOutAndPaint)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
