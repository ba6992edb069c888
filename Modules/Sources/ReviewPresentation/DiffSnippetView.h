// A small framed excerpt of one file: each snippet line with its number in a gutter and its text, the
// commented lines on a soft accent band and at full strength, the others dimmed.
//
// Lines are drawn in the code font (text at 12, numbers at 11 pixels) and wrap at the box's width, so
// the view's height follows its width. A line shows its entry of `highlightedByLine` (its syntax
// colours) when there is one, and its plain text otherwise; an empty text shows as one space, keeping
// the row's height. Colours come from the standard palette and follow the shared appearance; the
// highlight colours are drawn as given. Main thread only.
//
//   auto* snippet = new DiffSnippetView(DiffSnippet::lines(path, side, 10, 10, &diff, head), highlighted);
#pragma once

#include "HighlightKit/HighlightCache.h"
#include "ReviewPresentation/DiffSnippet.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTextLayout;

namespace quorvex {

class DiffSnippetView : public QWidget {
 public:
  /// `highlightedByLine`: syntax-coloured text by line number, or null when the caller has none.
  explicit DiffSnippetView(std::vector<SnippetLine> lines,
                           std::shared_ptr<const HighlightedLineMap> highlightedByLine = nullptr,
                           QWidget* parent = nullptr);
  ~DiffSnippetView() override;

  [[nodiscard]] const std::vector<SnippetLine>& lines() const noexcept { return lines_; }

  /// The gutter's width for these lines: max(D, 2) × 8 + 12, D being the number of decimal digits of
  /// the last line's number (of 0 without lines).
  [[nodiscard]] static double gutterWidth(const std::vector<SnippetLine>& lines);

  /// The text row `index` shows: the highlighted entry's text or the plain text, " " for an empty one.
  [[nodiscard]] QString shownText(std::size_t index) const;
  /// True when row `index` draws its highlighted entry.
  [[nodiscard]] bool showsHighlight(std::size_t index) const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Row;
  [[nodiscard]] const AttributedText* highlightFor(const SnippetLine& line) const;
  /// Lays out every row's text for a box of this width, unless already laid out for it.
  void layOut(double width) const;
  [[nodiscard]] double textWidth(double boxWidth) const;

  std::vector<SnippetLine> lines_;
  std::shared_ptr<const HighlightedLineMap> highlightedByLine_;
  double gutterWidth_;
  mutable std::vector<Row> rows_;
  mutable double laidOutWidth_ = -1;
};

}  // namespace quorvex
