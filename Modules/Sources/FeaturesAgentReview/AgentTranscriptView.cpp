/*
 * Draws the progress model as a scrolling column of sections, leaving out those that have no data.
 * Every change ends in `rebuild`, which makes a complete new widget tree from the model and hands
 * it to the scroll area in place of the old one. Model changes reach it through the deferred
 * refresh, while folding the reasoning calls it through `setShowsThoughts`. No widget inside the
 * content survives a rebuild, so state that must last, such as the fold and the scroll position,
 * is kept outside it.
 */
#include "FeaturesAgentReview/AgentTranscriptView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Disclosure.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/AgentTranscriptPresentation.h"
#include "FeaturesAgentReview/AgentViewParts.h"

#include "DesignSystemComponents/Fonts.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex {

namespace {

using Role = Palette::Role;

// The length is passed along because a `string_view` need not end in a null character.
QString transcriptText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The widgets are made without a parent; adding them to a layout gives them one, and with it an
// owner.
QWidget* section(const QString& heading, QWidget* body) {
  auto* box = new QWidget;
  QVBoxLayout* column = columnIn(box, 6);
  column->addWidget(makeLabel(heading, Typography::size11(), Role::textSecondary));
  column->addWidget(body);
  return box;
}

QLabel* wrappedText(const QString& text, const FontDescriptor& font, Role ink) {
  QLabel* label = makeLabel(text, font, ink);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The symbol is aligned to the top so that it stays beside the first line when the text wraps. The
// text takes all the remaining width.
QWidget* statusRow(std::string_view symbol, QWidget* text) {
  auto* row = new QWidget;
  QHBoxLayout* line = rowIn(row, 6);
  line->addWidget(new AgentSymbolView(std::string(symbol), 13, Role::textSecondary, 14), 0, Qt::AlignTop);
  line->addWidget(text, 1);
  return row;
}

QWidget* planSection(const AgentReviewProgressModel& model) {
  auto* steps = new QWidget;
  QVBoxLayout* column = columnIn(steps, 4);
  for (const AgentPlanStep& step : model.plan()) {
    column->addWidget(statusRow(planStatusSymbol(step.status),
                                wrappedText(transcriptText(step.summary), Typography::size13(), Role::textPrimary)));
  }
  return section(QObject::tr("Plan"), steps);
}

QWidget* toolSection(const AgentReviewProgressModel& model) {
  auto* calls = new QWidget;
  QVBoxLayout* column = columnIn(calls, 4);
  for (const AgentToolActivity& activity : model.toolActivities()) {
    auto* texts = new QWidget;
    QVBoxLayout* lines = columnIn(texts, 2);
    lines->addWidget(wrappedText(transcriptText(transcriptToolDisplayTitle(activity)), Typography::size13(), Role::textPrimary));
    if (auto location = toolLocationText(activity)) {
      lines->addWidget(wrappedText(transcriptText(*location), Typography::size11(), Role::textSecondary));
    }
    column->addWidget(statusRow(toolStatusSymbol(activity.status), texts));
  }
  // Declined permissions follow the calls in the same section, so the section can appear with no
  // tool call at all.
  for (const std::string& line : model.declinedPermissions()) {
    column->addWidget(statusRow("exclamationmark.triangle",
                                wrappedText(transcriptText(line), Typography::size13(), Role::textSecondary)));
  }
  return section(QObject::tr("Tool activity"), calls);
}

}  // namespace

AgentTranscriptView::AgentTranscriptView(AgentReviewProgressModel& model, QWidget* parent)
    : QScrollArea(parent), model_(&model) {
  setObjectName(QStringLiteral("agentTranscript"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // The content is resized to the viewport and its long texts wrap, so it is scrolled only
  // vertically.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  // Requests go through `refresh_`, so many signals in one turn of the event loop cost one
  // rebuild. With `this` as context the connection ends with the view.
  connect(&model, &AgentReviewProgressModel::changed, this, [this] { refresh_.request(); });
  // The first build is direct, so the view has its content before the event loop runs.
  rebuild();
}

void AgentTranscriptView::setShowsThoughts(bool show) {
  if (show == showThoughts_) return;
  showThoughts_ = show;
  rebuild();
}

// Builds the whole content from the model's present state, then swaps it in. The old tree is
// destroyed by the swap, so this must not run inside a signal sent by one of its widgets.
void AgentTranscriptView::rebuild() {
  // Read before the swap and put back at the end, so that a reader is not thrown to the top by
  // each update.
  const int scrolled = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(12);
  // `model_` is a QPointer and turns null when the model is destroyed; the content is then left
  // empty.
  if (model_) {
    const AgentReviewProgressModel& model = *model_;
    if (!model.plan().empty()) column->addWidget(planSection(model));
    if (!model.toolActivities().empty() || !model.declinedPermissions().empty()) column->addWidget(toolSection(model));
    if (!model.reasoningBursts().empty()) {
      auto* thoughts = new QWidget;
      QVBoxLayout* lines = columnIn(thoughts, 0);
      // A disclosure: the design system's chevron, turned down while open, before the title.
      auto* fold = new DisclosureHeader;
      fold->setObjectName(QStringLiteral("thoughtsToggle"));
      fold->setCheckable(true);
      // Set before `toggled` is connected, so restoring the state does not count as a click.
      fold->setChecked(showThoughts_);
      fold->setText(tr("Thoughts (%1)").arg(model.reasoningBursts().size()));
      fold->setCursor(Qt::PointingHandCursor);
      auto* foldRow = new QHBoxLayout(fold);
      foldRow->setContentsMargins(0, 2, 0, 2);
      foldRow->setSpacing(6);
      auto* chevron = new AgentSymbolView("chevron.right", 10, Role::textSecondary, 0);
      chevron->setObjectName(QStringLiteral("thoughtsChevron"));
      chevron->setRotation(showThoughts_ ? 90 : 0);
      // Chevron and title let mouse events through, so a click on either reaches the header that
      // toggles.
      chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
      foldRow->addWidget(chevron);
      QLabel* foldTitle = makeLabel(fold->text(), Typography::size13(), Role::textPrimary);
      foldTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
      foldRow->addWidget(foldTitle);
      connect(fold, &QAbstractButton::toggled, this, [this](bool on) {
        // Put off to the next turn because the rebuild destroys this header, which is still
        // sending `toggled` here. The timer is bound to the view and is dropped if the view goes
        // first.
        QTimer::singleShot(0, this, [this, on] { setShowsThoughts(on); });
      });
      lines->addWidget(fold, 0, Qt::AlignLeft);
      // The Markdown is parsed only while the reasoning is unfolded, and again on each rebuild.
      if (showThoughts_) {
        auto* text = new MarkdownText(MarkdownDocument::parse(thoughtsText(model.reasoningBursts())), 13,
                                      Palette::standard().textSecondary);
        text->setObjectName(QStringLiteral("thoughtsText"));
        text->setMaximumWidth(static_cast<int>(Typography::readableWidth));
        text->setContentsMargins(0, 4, 0, 0);
        lines->addSpacing(4);
        lines->addWidget(text, 0, Qt::AlignLeft);
      }
      column->addWidget(thoughts);
    }
    if (!model.message().empty()) {
      QLabel* message = wrappedText(transcriptText(model.message()), Typography::size13(), Role::textPrimary);
      message->setObjectName(QStringLiteral("agentMessage"));
      message->setMaximumWidth(static_cast<int>(Typography::readableWidth));
      // In a row of its own, so its height is asked at the width it gets, not the column's.
      auto* line = new QWidget;
      QHBoxLayout* row = rowIn(line, 0);
      row->addWidget(message, 1);
      row->addStretch(0);
      column->addWidget(section(tr("Message"), line));
    }
    // Both are needed: a run that finished without a stop reason shows no banner.
    if (model.isFinished() && model.stopReason()) {
      const StopBanner banner = stopBanner(*model.stopReason());
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("stopBanner"));
      QHBoxLayout* line = rowIn(row, 4);
      line->addWidget(new AgentSymbolView(std::string(banner.symbol), 11, Role::textSecondary, 0));
      line->addWidget(makeLabel(transcriptText(banner.text), Typography::size11(), Role::textSecondary));
      line->addStretch(1);
      column->addWidget(row);
    }
  }
  // Takes up the spare height, so a short transcript stays at the top instead of spreading out.
  column->addStretch(1);
  content_ = content;
  // QScrollArea takes ownership of the new content and deletes the previous one.
  setWidget(content);
  // A widget set on a scroll area that is already visible stays hidden until it is shown
  // explicitly.
  content->show();
  // The scroll bar limits the value to its range, so an old position past the end of shorter
  // content is cut to the last one possible.
  verticalScrollBar()->setValue(scrolled);
}

}  // namespace quorvex
