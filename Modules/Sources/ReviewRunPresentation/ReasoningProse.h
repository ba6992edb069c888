// A reviewer's reasoning as Markdown at a base size of 13: `ReasoningProse` for a finished text, parsed
// when it is given; `LiveReasoningProse` for a text that still grows, re-parsed at most once per refresh
// interval while it changes.
//
// LiveReasoningProse shows the text it has when it comes on screen at once. After that a change is
// rendered on the trailing edge, one interval after the first change that follows a render, with the
// newest text at that moment; a text equal to the one drawn is never parsed again. Leaving the screen
// cancels a pending refresh; coming back renders the current text at once. Main thread only.
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QString>
#include <QWidget>

#include <chrono>

class QTimer;
class QVBoxLayout;

namespace quorvex {

class MarkdownText;

/// The height a ReasoningProse of `text` in `color` takes at `width`, from its document alone (no
/// widget is made).
[[nodiscard]] int reasoningProseHeight(const QString& text, DynamicColor color, int width);

class ReasoningProse : public QWidget {
 public:
  ReasoningProse(const QString& text, DynamicColor color, QWidget* parent = nullptr);

  /// Re-parses only when the text or the colour differs from what is shown.
  void setValue(const QString& text, DynamicColor color);
  [[nodiscard]] const QString& text() const noexcept { return text_; }
  [[nodiscard]] MarkdownText* markdown() const noexcept { return view_; }

 private:
  QString text_;
  DynamicColor color_;
  QVBoxLayout* layout_;
  MarkdownText* view_ = nullptr;
};

class LiveReasoningProse : public QWidget {
 public:
  LiveReasoningProse(const QString& text, DynamicColor color, std::chrono::milliseconds refreshInterval,
                     QWidget* parent = nullptr);

  /// The caller's newest text.
  void setText(const QString& text);

  [[nodiscard]] const QString& latestText() const noexcept { return latestText_; }
  [[nodiscard]] const QString& renderedText() const noexcept { return renderedText_; }
  /// How many times a text was parsed.
  [[nodiscard]] int parseCount() const noexcept { return parseCount_; }
  [[nodiscard]] bool isRefreshPending() const;
  [[nodiscard]] MarkdownText* markdown() const noexcept { return view_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void renderNow(const QString& text);
  void scheduleRefresh();
  void refreshFired();

  DynamicColor color_;
  QString latestText_;
  QString renderedText_;
  bool rendered_ = false;
  int parseCount_ = 0;
  QTimer* refresh_;
  QVBoxLayout* layout_;
  MarkdownText* view_ = nullptr;
};

}  // namespace quorvex
