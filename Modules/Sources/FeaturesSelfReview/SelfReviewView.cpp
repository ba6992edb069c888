/*
 * Shows the visible notes as cards above an editable prompt, or a placeholder when no note lies on
 * the diff. New data enters through setInputs, which derives the visible notes and their prompt,
 * updates the labels, summary and cards, and only then picks the page. The prompt reaches the
 * editor through syncDraft alone, where PromptDraft decides whether the present text may be
 * replaced. Typing travels the other way, from the editor into the draft, and the copy button
 * reads the draft. Cards are not updated in place: a change in their inputs replaces all of them.
 */
#include "FeaturesSelfReview/SelfReviewView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesSelfReview/SelfReviewEmptyView.h"
#include "FeaturesSelfReview/SelfReviewWidgets.h"
#include "ReviewPresentation/DiffSnippetView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex {

namespace selfreview {

/// The prompt editor: plain text with undo in the 12-pixel code font, in the system label colour, on
/// no background of its own, wrapping at its width, with an overlay scroller.
class PromptTextArea : public QPlainTextEdit {
 public:
  PromptTextArea(std::function<void(std::string)> onEdit, QWidget* parent)
      : QPlainTextEdit(parent), onEdit_(std::move(onEdit)) {
    setObjectName(QStringLiteral("promptEditor"));
    setFont(quorvex::font(Typography::code(12)));
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // With the horizontal scroll bar off, a long path without spaces has to break somewhere
    // inside, or its end could not be seen.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The padding comes from the margins of the card around the editor, so the document adds none.
    document()->setDocumentMargin(0);
    // Together with the transparent base colour set below, this lets the card's background show
    // through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Tab types a tab character into the prompt and does not move the focus on.
    setTabChangesFocus(false);
    setMinimumHeight(220);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    overlayScrollers(viewport());
    AppearanceSource::shared().follow(this, [this](Appearance appearance) {
      QPalette colours = palette();
      colours.setColor(QPalette::Text, toQColor(SystemColors::standard().label, appearance));
      colours.setColor(QPalette::Base, Qt::transparent);
      setPalette(colours);
    });
    // textChanged also fires for setPlainText. The flag keeps text put in by showText from being
    // reported as the user's edit.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
      if (!applying_ && onEdit_) onEdit_(currentText());
    });
  }

  [[nodiscard]] QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), 220}; }

  /// The editor's whole text, line breaks as line feeds (non-breaking spaces kept).
  [[nodiscard]] std::string currentText() const {
    // toPlainText would turn non-breaking spaces into ordinary ones, and a prompt that contains
    // one would then never compare equal to the text that was synced. The raw text keeps them, but
    // separates paragraphs and soft breaks with Unicode separators, which the next two lines turn
    // into line feeds.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.toStdString();
  }

  /// Shows `text` unless the editor already holds it, keeping the selection where it was (clamped).
  void showText(const std::string& text) {
    // setPlainText clears the undo history, so it is avoided when nothing would change.
    if (currentText() == text) return;
    const QTextCursor before = textCursor();
    // Anchor and position are kept apart, so a selection made backwards stays backwards.
    const int anchor = before.anchor();
    const int position = before.position();
    applying_ = true;
    setPlainText(QString::fromStdString(text));
    applying_ = false;
    QTextCursor after(document());
    // characterCount includes the final paragraph separator: "abc" counts 4 and its last valid
    // position is 3, and an empty document counts 1 and gives 0. A caret at 50 in a new text of 10
    // characters therefore lands at 10.
    const int end = std::max(0, document()->characterCount() - 1);
    after.setPosition(std::min(anchor, end));
    // The first setPosition moves both ends; KeepAnchor now moves only the caret and so restores
    // the selection.
    after.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    setTextCursor(after);
  }

 private:
  std::function<void(std::string)> onEdit_;
  // True only while showText replaces the text.
  bool applying_ = false;
};

}  // namespace selfreview

namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

/// Lines up the baselines of texts in one top-aligned row: each gets the inset that brings its
/// baseline down to the lowest one (`extra` baselines, such as a button's, count too).
void alignBaselines(std::initializer_list<selfreview::InkText*> texts, double extra = 0) {
  // Baselines of 14 and 11 give a lowest of 14 and insets of 0 and 3; an `extra` of 18 would make
  // them 4 and 7.
  double lowest = extra;
  for (auto* text : texts) lowest = std::max(lowest, text->baseline());
  for (auto* text : texts) text->setTopInset(std::round(lowest - text->baseline()));
}

}  // namespace

SelfReviewCommentRow::SelfReviewCommentRow(UserComment comment, std::vector<SnippetLine> snippet,
                                           std::shared_ptr<const HighlightedLineMap> highlightedLines,
                                           std::function<void()> onJump, std::function<void()> onDelete,
                                           QWidget* parent)
    : CardSurface(CardSurfaceStyle{Radius::large, Palette::standard().cardBackground, Palette::standard().border, 1},
                  Palette::standard(), parent),
      comment_(std::move(comment)) {
  const Palette& palette = Palette::standard();
  const SelfReviewContent::NoteTypeStyle type = SelfReviewContent::noteTypeStyle(comment_.type);

  auto* card = new QVBoxLayout(this);
  card->setContentsMargins(14, 12, 14, 12);
  card->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  card->addLayout(top);
  top->addWidget(new selfreview::TypeBadge(std::string(type.symbol), this), 0, Qt::AlignTop);

  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  // The text column takes the spare width, which pushes the buttons to the card's trailing edge.
  top->addLayout(text, 1);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(8);
  text->addLayout(heading);
  location_ = new selfreview::InkText(fromUtf8(SelfReviewContent::cardLocationLabel(comment_)), Typography::code(12),
                                      palette.textSecondary, this);
  heading->addWidget(location_, 0, Qt::AlignVCenter);
  chip_ = new selfreview::Chip(fromUtf8(type.chipText), this);
  heading->addWidget(chip_, 0, Qt::AlignVCenter);
  heading->addStretch(1);

  body_ = new QLabel(fromUtf8(comment_.body), this);
  // A note's body is free text. The label's default format would guess, and could render a body
  // containing tags as rich text.
  body_->setTextFormat(Qt::PlainText);
  body_->setWordWrap(true);
  body_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body_->setFont(quorvex::font(Typography::size13()));
  // A word longer than the card is cut rather than widening the card past the window.
  body_->setMinimumWidth(1);
  selfreview::followInk(body_, palette.textPrimary);
  text->addWidget(body_);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(4);
  top->addLayout(actions);
  jump_ = new selfreview::SymbolButton("eye", QStringLiteral("Jump to in diff"), this);
  delete_ = new selfreview::SymbolButton("trash", QStringLiteral("Delete note"), this);
  actions->addWidget(jump_, 0, Qt::AlignTop);
  actions->addWidget(delete_, 0, Qt::AlignTop);
  connect(jump_, &QAbstractButton::clicked, this, [callback = std::move(onJump)] {
    if (callback) callback();
  });
  connect(delete_, &QAbstractButton::clicked, this, [callback = std::move(onDelete)] {
    if (callback) callback();
  });

  // Without snippet lines no layout is added, so the card does not end in an empty gap.
  if (!snippet.empty()) {
    auto* indent = new QHBoxLayout;
    indent->setContentsMargins(40, 0, 0, 0);
    snippet_ = new DiffSnippetView(std::move(snippet), std::move(highlightedLines), this);
    indent->addWidget(snippet_);
    card->addLayout(indent);
  }
}

QString SelfReviewCommentRow::locationText() const { return location_->text(); }
QString SelfReviewCommentRow::chipText() const { return chip_->text(); }
QString SelfReviewCommentRow::bodyText() const { return body_->text(); }
QAbstractButton* SelfReviewCommentRow::jumpButton() const noexcept { return jump_; }
QAbstractButton* SelfReviewCommentRow::deleteButton() const noexcept { return delete_; }

/// The notes' scroll view; the draft sync runs each time it is shown.
class SelfReviewView::NotesPage : public QScrollArea {
 public:
  NotesPage(QWidget* parent, std::function<void()> onShown) : QScrollArea(parent), onShown_(std::move(onShown)) {}

 protected:
  // Runs when the page becomes current, when the tab around it appears and when a minimized window
  // comes back. Repeats are fine, as the draft's rule leaves edited text alone.
  void showEvent(QShowEvent* event) override {
    QScrollArea::showEvent(event);
    if (onShown_) onShown_();
  }

 private:
  std::function<void()> onShown_;
};

SelfReviewView::SelfReviewView(SelfReviewInputs inputs, SelfReviewCallbacks callbacks, QWidget* parent)
    : SelfReviewView(std::move(inputs), std::move(callbacks), copyConfirmationTime, parent) {}

SelfReviewView::SelfReviewView(SelfReviewInputs inputs, SelfReviewCallbacks callbacks,
                               std::chrono::milliseconds copyConfirmation, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  const Palette& palette = Palette::standard();
  pages_ = new QStackedLayout(this);
  pages_->setContentsMargins(0, 0, 0, 0);

  // The labels are copied here because `inputs` is needed whole until it is moved at the end of
  // the constructor.
  empty_ = new SelfReviewEmptyView(inputs.branchHead, inputs.branchBase,
                                   [this] {
                                     if (callbacks_.onOpenDiff) callbacks_.onOpenDiff();
                                   },
                                   this);
  pages_->addWidget(empty_);

  // The callback reaches editor_, which is created further down. That holds because the page
  // cannot be shown while its parent is still being constructed.
  notes_ = new NotesPage(this, [this] { syncDraft(); });
  notes_->setFrameShape(QFrame::NoFrame);
  notes_->setWidgetResizable(true);
  notes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  notes_->viewport()->setAutoFillBackground(false);
  pages_->addWidget(notes_);

  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* frame = new QHBoxLayout(content);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSpacing(0);
  auto* columnWidget = new QWidget(content);
  // Beyond 1200 pixels the extra width goes to the stretch on the right: a page 1500 wide leaves
  // 300 empty there, and the column stays at the left.
  columnWidget->setMaximumWidth(1200);
  frame->addWidget(columnWidget, 1);
  frame->addStretch(0);
  auto* column = new QVBoxLayout(columnWidget);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(24);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* title = new selfreview::InkText(QStringLiteral("Self review"), Typography::size16().withWeight(FontWeight::semibold),
                                        palette.textPrimary, columnWidget);
  // Keeps the title at its full width when the header gets narrow.
  title->setMinimumWidth(title->sizeHint().width());
  summary_ = new selfreview::InkText({}, Typography::size13(), palette.textTertiary, columnWidget);
  auto* hint = new selfreview::InkText(QStringLiteral("Add notes from the Diff tab"), Typography::size13(),
                                       palette.textTertiary, columnWidget);
  alignBaselines({title, summary_, hint});
  header->addWidget(title, 0, Qt::AlignTop);
  header->addWidget(summary_, 0, Qt::AlignTop);
  header->addStretch(1);
  header->addWidget(hint, 0, Qt::AlignTop);
  column->addLayout(header);

  // Notes.
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setSpacing(8);
  column->addLayout(rowsLayout_);

  // Prompt.
  auto* prompt = new QVBoxLayout;
  prompt->setSpacing(12);
  auto* promptHeader = new QHBoxLayout;
  promptHeader->setSpacing(10);
  auto* promptTitle = new selfreview::InkText(QStringLiteral("Prompt"), Typography::size16().withWeight(FontWeight::semibold),
                                              SystemColors::standard().label, columnWidget);
  // The text is fetched through a callback, so what gets copied is the current draft with the
  // user's edits, not the prompt as generated.
  copy_ = new CopyButton(CopyButton::Style::labeled(QStringLiteral("Copy prompt")), QStringLiteral("Copy prompt"),
                         [this] { return QString::fromStdString(draft_.draft()); }, copyConfirmation, columnWidget);
  // The button's title is centred in its height: its baseline sits that far down.
  const QFontMetricsF buttonMetrics(quorvex::font(Typography::size12().withWeight(FontWeight::medium)));
  // For example, a button 28 high with font metrics of height 14 and ascent 11 has its baseline at
  // 7 + 11 = 18.
  const double buttonBaseline = (copy_->sizeHint().height() - buttonMetrics.height()) / 2 + buttonMetrics.ascent();
  alignBaselines({promptTitle}, buttonBaseline);
  auto* copyHolder = new QVBoxLayout;
  // The counterpart of the title's inset, so at most one of the two moves down. With the button's
  // baseline at 18, a title baseline of 15 gives the title an inset of 3 and the button 0, while
  // one of 22 gives the title 0 and the button 4.
  copyHolder->setContentsMargins(0, static_cast<int>(std::max(0.0, std::round(promptTitle->baseline() - buttonBaseline))),
                                 0, 0);
  copyHolder->addWidget(copy_);
  promptHeader->addWidget(promptTitle, 0, Qt::AlignTop);
  promptHeader->addStretch(1);
  promptHeader->addLayout(copyHolder);
  prompt->addLayout(promptHeader);

  auto* editorCard = new CardSurface(CardSurfaceStyle{Radius::medium, palette.cardBackground, palette.border, 1},
                                     palette, columnWidget);
  auto* editorPadding = new QVBoxLayout(editorCard);
  editorPadding->setContentsMargins(16, 16, 16, 16);
  // Only the user's own changes arrive here, since showText silences its own.
  editor_ = new selfreview::PromptTextArea([this](std::string text) { draft_.edit(std::move(text)); }, editorCard);
  editorPadding->addWidget(editor_);
  prompt->addWidget(editorCard);
  column->addLayout(prompt);
  // Takes up the spare height when the content is shorter than the page, so the rows above are not
  // spread apart.
  column->addStretch(1);

  // Called once the layout is complete, as QScrollArea requires. The scroll area takes ownership
  // of `content`, which was created without a parent.
  notes_->setWidget(content);
  overlayScrollers(content);

  // Has to come last, since it uses the placeholder, the summary, the rows' layout and the editor.
  setInputs(std::move(inputs));
}

SelfReviewView::~SelfReviewView() = default;

void SelfReviewView::setInputs(SelfReviewInputs inputs) {
  inputs_ = std::move(inputs);
  // The prompt on the next line is made from these notes, and both must be current before the page
  // switch below, because showing the page runs syncDraft, which reads them.
  visible_ = SelfReviewContent::visibleComments(inputs_.comments, inputs_.diff.get());
  prompt_ = SelfReviewContent::prompt(visible_, inputs_.diff.get());
  empty_->setLabels(inputs_.branchHead, inputs_.branchBase);
  summary_->setText(fromUtf8(SelfReviewContent::summaryText(visible_)));
  rebuildRows();
  // Showing the notes' page runs the sync; while it stays shown, a new prompt runs it again.
  pages_->setCurrentWidget(visible_.empty() ? static_cast<QWidget*>(empty_) : notes_);
  // If the line above has just shown the page, syncDraft has already recorded this prompt and the
  // check fails. It also means that an update which leaves the prompt as it was, such as newly
  // loaded highlights, does not refill an editor the user has just emptied. While the page is
  // hidden, the sync waits for its next showing.
  if (!visible_.empty() && notes_->isVisible() && syncedFor_ != prompt_) syncDraft();
}

void SelfReviewView::rebuildRows() {
  std::vector<RowInputs> wanted;
  wanted.reserve(visible_.size());
  for (const auto& comment : visible_) {
    // The snippet and the colours are part of what is compared, so a card is also replaced when
    // its file's lines or highlights arrive after the note.
    wanted.push_back(RowInputs{comment, SelfReviewContent::snippet(comment, inputs_.diff.get(), inputs_.headLinesByPath),
                               SelfReviewContent::highlightedLines(comment, inputs_.highlightedByFile)});
  }
  // With nothing changed the present cards stay, along with any text selected in them.
  if (wanted == rowInputs_) return;
  rowInputs_ = std::move(wanted);

  // A card may be rebuilt from inside its own button's click (a delete the screen applies at once), so
  // old cards go once control is back in the event loop.
  for (auto* row : rows_) {
    // Taken out of the layout and hidden at once, so the new cards take their place although the
    // old widgets still exist for a moment.
    rowsLayout_->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  // The rows' layout is nested in the column's, so this is the widget that carries the column.
  QWidget* host = rowsLayout_->parentWidget();
  for (const auto& row : rowInputs_) {
    const UserComment& comment = row.comment;
    // Both callbacks capture the note by value. A delete can replace rowInputs_ while the click is
    // still being handled, and a reference into it would then dangle.
    auto* card = new SelfReviewCommentRow(
        comment, row.snippet, row.highlighted,
        [this, comment] {
          if (callbacks_.onJumpToNote) callbacks_.onJumpToNote(comment);
        },
        [this, comment] {
          if (callbacks_.onDelete) callbacks_.onDelete(comment);
        },
        host);
    rowsLayout_->addWidget(card);
    rows_.push_back(card);
  }
}

void SelfReviewView::syncDraft() {
  // When the last visible note goes, the draft and the editor keep their text and are not filled
  // with a prompt made of no notes.
  if (visible_.empty()) return;
  // Recorded even if the draft refuses the prompt, so setInputs does not offer the same one again
  // while the page stays shown.
  syncedFor_ = prompt_;
  // The draft decides first, and the editor is touched only after a rewrite, so the two hold the
  // same text.
  if (draft_.sync(prompt_)) editor_->showText(draft_.draft());
}

QString SelfReviewView::summaryText() const { return summary_->text(); }

// The list is a copy, but the cards in it are deleted after the next rebuild that replaces them.
std::vector<SelfReviewCommentRow*> SelfReviewView::rows() const { return rows_; }

// The conversion to the base class needs PromptTextArea's definition, which exists only in this
// source file.
QPlainTextEdit* SelfReviewView::promptEditor() const noexcept { return editor_; }

}  // namespace quorvex
