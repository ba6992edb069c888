#include "ReviewRunPresentation/ReasoningProse.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"
#include "DesignSystemComponents/MarkdownTheme.h"

#include <QHash>
#include <QTextDocument>

#include <cmath>

#include <QTimer>
#include <QVBoxLayout>

namespace quorvex {

namespace {

constexpr double baseSize = 13;

MarkdownText* makeView(const QString& text, DynamicColor color, QWidget* parent) {
  auto* view = new MarkdownText(MarkdownDocument::parse(text.toStdString()), baseSize, color, Palette::standard(),
                                nullptr, parent);
  // Selectable with the mouse, but never the window's first focus (no caret on a read-only text).
  view->setFocusPolicy(Qt::ClickFocus);
  return view;
}

// Swaps the layout's Markdown view for a new one (the view parses once, at construction).
MarkdownText* replaceView(QVBoxLayout* layout, MarkdownText* old, const QString& text, DynamicColor color, QWidget* parent) {
  auto* view = makeView(text, color, parent);
  if (old) {
    delete layout->replaceWidget(old, view);
    old->deleteLater();
    old->hide();
  } else {
    layout->addWidget(view);
  }
  return view;
}

int measuredHeight(const QString& text, DynamicColor color, int width, Appearance appearance) {
  const auto document = makeMarkdownTextDocument(MarkdownDocument::parse(text.toStdString()),
                                                 MarkdownTheme::make(baseSize, color, Palette::standard()),
                                                 appearance);
  if (document->isEmpty()) return 0;
  document->setTextWidth(width);
  return static_cast<int>(std::ceil(document->size().height()));
}

}  // namespace

int reasoningProseHeight(const QString& text, DynamicColor color, int width) {
  if (text.isEmpty()) return 0;
  // A text is measured when its node arrives and again by its row until the row's view is made: the
  // last heights are kept, by width, appearance and text (the colour does not move a line).
  static QHash<QString, int> measured;
  const Appearance appearance = AppearanceSource::shared().appearance();
  const QString key = QString::number(width) + (appearance == Appearance::dark ? u'd' : u'l') + text;
  if (const auto found = measured.constFind(key); found != measured.constEnd()) return *found;
  if (measured.size() >= 2048) measured.clear();
  return measured[key] = measuredHeight(text, color, width, appearance);
}

ReasoningProse::ReasoningProse(const QString& text, DynamicColor color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  view_ = replaceView(layout_, nullptr, text_, color_, this);
}

void ReasoningProse::setValue(const QString& text, DynamicColor color) {
  if (text == text_ && color == color_) return;
  text_ = text;
  color_ = color;
  view_ = replaceView(layout_, view_, text_, color_, this);
}

LiveReasoningProse::LiveReasoningProse(const QString& text, DynamicColor color, std::chrono::milliseconds refreshInterval,
                                       QWidget* parent)
    : QWidget(parent), color_(color), latestText_(text), refresh_(new QTimer(this)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  refresh_->setSingleShot(true);
  refresh_->setInterval(refreshInterval);
  connect(refresh_, &QTimer::timeout, this, [this] { refreshFired(); });
  // Starts with the document of the empty text, as drawn before the first render.
  view_ = replaceView(layout_, nullptr, QString(), color_, this);
}

void LiveReasoningProse::setText(const QString& text) {
  if (text == latestText_) return;
  latestText_ = text;
  if (isVisible()) scheduleRefresh();
}

bool LiveReasoningProse::isRefreshPending() const { return refresh_->isActive(); }

void LiveReasoningProse::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  renderNow(latestText_);
}

void LiveReasoningProse::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  refresh_->stop();
}

void LiveReasoningProse::renderNow(const QString& text) {
  if (rendered_ && text == renderedText_) return;
  if (!rendered_ && text.isEmpty()) {
    rendered_ = true;
    return;
  }
  rendered_ = true;
  renderedText_ = text;
  ++parseCount_;
  view_ = replaceView(layout_, view_, text, color_, this);
}

void LiveReasoningProse::scheduleRefresh() {
  if (refresh_->isActive()) return;
  refresh_->start();
}

void LiveReasoningProse::refreshFired() {
  renderNow(latestText_);
  if (latestText_ != renderedText_) scheduleRefresh();
}

}  // namespace quorvex
