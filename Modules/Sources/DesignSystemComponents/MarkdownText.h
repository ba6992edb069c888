// The one view of Markdown prose: finding texts, summaries, comments, notes and transcripts.
//
// `MarkdownText` shows a parsed MarkdownDocument (parsed once; a change of appearance rebuilds the
// text from the same tree) in the theme of its base size, optional primary ink and palette. It is as
// tall as its text at its width (height-for-width, no scroll bars, no frame, no padding) and draws on
// its parent's background. Text can be selected and copied. A link opens only on a mouse click, only
// when isOpenableLinkAddress allows it, and only through the LinkOpener it was given; nothing is ever
// loaded for the text (no images, no resources). Main thread only.
//
//   auto* text = new MarkdownText(MarkdownDocument::parse(finding.body), 13);
#pragma once

#include "DesignSystemComponents/MarkdownDocument.h"
#include "DesignSystemComponents/MarkdownTheme.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "DesignSystemTokens/Palette.h"

#include <QTextBrowser>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvex {

class LinkOpener;

class MarkdownText : public QTextBrowser {
  Q_OBJECT

 public:
  /// `palette` defaults to the standard one; `opener` to the desktop's. The opener must outlive the view.
  MarkdownText(MarkdownDocument content, double baseSize, std::optional<DynamicColor> primaryColor = std::nullopt,
               const Palette& palette = Palette::standard(), LinkOpener* opener = nullptr, QWidget* parent = nullptr);
  MarkdownText(const QString& markdown, double baseSize, std::optional<DynamicColor> primaryColor = std::nullopt,
               QWidget* parent = nullptr);

  [[nodiscard]] const MarkdownDocument& content() const noexcept { return content_; }
  [[nodiscard]] const MarkdownTheme& theme() const noexcept { return theme_; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  /// Never loads anything: images are shown as alt text and no other resource is asked for.
  [[nodiscard]] QVariant loadResource(int type, const QUrl& name) override;

 protected:
  /// The selection as text and HTML, without the word joiners that keep code spans whole.
  [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild(Appearance appearance);
  void openClicked(const QUrl& url);
  void forgetMeasures();

  /// The width of the size hint, and how many widths' heights are kept.
  static constexpr int hintWidth = 320;
  static constexpr std::size_t measuresKept = 4;

  MarkdownDocument content_;
  MarkdownTheme theme_;
  Appearance appearance_ = Appearance::light;
  LinkOpener* opener_;
  // The last heights asked for with their widths: laying the document out is costly, and layouts ask
  // often, for a few widths in turn. They are measured on a copy of the document made on first use.
  mutable std::vector<std::pair<int, int>> measures_;
  mutable std::unique_ptr<QTextDocument> measuring_;
};

}  // namespace quorvex
