/*
 * Builds the two finding cards, root and reply, from shared pieces: an avatar or severity dot, the
 * attribution row, the title with its Markdown body, and a copy button. Both cards place these in
 * one horizontal row whose middle column takes the spare width, while the outer columns keep their
 * contents at the top. The comment is moved into the card first and the pieces are filled from
 * that member. Clicking is left to the owner, which decides whether a root card shows the
 * navigation cue.
 */
#include "ReviewReportPresentation/FindingCards.h"

#include "CoreReviewEngine/ClipboardFormat.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/RelationCue.h"
#include "DesignSystemComponents/SeverityDot.h"
#include "DesignSystemComponents/ToneChip.h"
#include "ReviewPresentation/DiffSnippet.h"
#include "ReviewPresentation/DiffSnippetView.h"
#include "ReviewPresentation/ReviewLabels.h"
#include "ReviewPresentation/ReviewerSlot.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// The switch has no default, so compilers that check enum switches can point out a newly added
// severity. The return after it covers a value outside the enumerators, which is shown as info.
SeverityTone toneOf(CommentSeverity severity) {
  switch (severity) {
    case CommentSeverity::info: return SeverityTone::info;
    case CommentSeverity::suggestion: return SeverityTone::suggestion;
    case CommentSeverity::warning: return SeverityTone::warning;
    case CommentSeverity::error: return SeverityTone::error;
  }
  return SeverityTone::info;
}

/// The reviewer's avatar, or a box of the same side holding the severity dot.
QWidget* makeAvatar(const std::optional<ShownReviewer>& reviewer, CommentSeverity severity, BrandAvatar::Size size) {
  if (reviewer) return new BrandAvatar(reviewer->identity.avatar.tint, reviewer->identity.avatar.glyph, size);
  auto* box = new QWidget;
  // Uses the diameter an avatar of this size would have, cut to whole units, so the text column
  // starts at about the same place with or without a reviewer.
  int side = static_cast<int>(size.diameter());
  box->setFixedSize(side, side);
  auto* layout = reportRow(box, 0);
  layout->addWidget(new SeverityDot(toneOf(severity), SeverityDot::Size::body()), 0, Qt::AlignCenter);
  return box;
}

// The callback holds its own copy of the comment and formats it when the button asks for the text,
// not when the card is built.
CopyButton* makeFindingCopy(const Comment& comment) {
  return new CopyButton(CopyButton::Style::icon(), QStringLiteral("Copy this finding"),
                        [comment] { return QString::fromStdString(AIReviewClipboardFormat::commentBlock(comment)); });
}

}  // namespace

// Lays out the row from left to right; maker, model and relation cue are optional, while the line
// and both chips are always shown. The model is added only inside the reviewer branch, and an
// empty model name gets no label.
AttributionRow::AttributionRow(const std::optional<ShownReviewer>& reviewer,
                               const std::optional<std::string>& parentMaker, std::int64_t line, CommentKind kind,
                               CommentSeverity severity) {
  auto* row = reportRow(this, 6);
  if (reviewer) {
    // The maker too gives up room where the card is narrow (the report beside the cockpit in the least
    // window), whole on hover.
    row->addWidget(new ElidedLabel(QString::fromStdString(reviewer->identity.makerName),
                                   uiFont(13, FontWeight::semibold), Palette::Role::textPrimary, Qt::ElideRight));
    if (!reviewer->reviewer.model.empty()) {
      row->addWidget(new ElidedLabel(QString::fromStdString(reviewer->reviewer.model), codeFont(11),
                                     Palette::Role::textTertiary, Qt::ElideMiddle));
    }
  }
  // The model and the relation give up room (elided) with the maker, before the line and the chips.
  if (parentMaker) row->addWidget(new RelationCue(QString::fromStdString("replying to " + *parentMaker)));
  row->addWidget(makeSeparatorDot());
  row->addWidget(makeReportLabel(QStringLiteral("L%1").arg(line), codeFont(11), Palette::Role::textTertiary));
  // The fixed spacing keeps some room before the chips when the row is tight, and the stretch
  // pushes them to the right edge when it is wide.
  row->addSpacing(8);
  row->addStretch(1);
  auto* chips = new QWidget;
  auto* chipRow = reportRow(chips, 4);
  chipRow->addWidget(new ToneChip(chipTone(kind)));
  chipRow->addWidget(new ToneChip(chipTone(severity)));
  row->addWidget(chips);
}

// The search is recursive, which it must be to reach the chips: they sit in a holder widget of
// their own, not directly in the row.
QStringList AttributionRow::shownTexts() const {
  QStringList texts;
  for (QWidget* child : findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(child)) texts << label->text();
    if (auto* elided = dynamic_cast<ElidedLabel*>(child)) texts << elided->text();
    if (auto* cue = dynamic_cast<RelationCue*>(child)) texts << cue->label();
    if (auto* chip = dynamic_cast<ToneChip*>(child)) texts << chip->shownLabel();
  }
  return texts;
}

// A missing title and an empty one are treated alike: no label is made and `title_` stays null, so
// callers of `titleLabel` must check for it.
FindingBody::FindingBody(const std::optional<std::string>& title, const std::string& markdown) {
  auto* column = reportColumn(this, 4);
  if (title && !title->empty()) {
    title_ = new WrappingLabel(QString::fromStdString(*title), uiFont(13, FontWeight::semibold),
                               Palette::Role::textPrimary);
    column->addWidget(title_);
  }
  body_ = new MarkdownText(QString::fromStdString(markdown), 13);
  column->addWidget(body_);
}

// `filePath` and `diff` are used here to look up the snippet and are not stored by the card. The
// attribution gets no parent maker, since a root answers nobody.
FindingRootCard::FindingRootCard(Comment comment, std::optional<ShownReviewer> reviewer, std::string filePath,
                                 const Diff* diff, bool showsNavigationCue, QWidget* parent)
    : HoverCard(parent), comment_(std::move(comment)) {
  auto* row = reportRow(this, 14, QMargins(14, 12, 14, 12));
  avatar_ = makeAvatar(reviewer, comment_.severity, BrandAvatar::Size::l());
  auto* avatarColumn = new QWidget;
  // A real avatar is lowered by 1 and the severity box is not.
  auto* avatarLayout = reportColumn(avatarColumn, 0, QMargins(0, reviewer ? 1 : 0, 0, 0));
  avatarLayout->addWidget(avatar_);
  // Takes up the height below the avatar, which would otherwise be moved down as the body grows.
  avatarLayout->addStretch(1);
  row->addWidget(avatarColumn);

  auto* content = new QWidget;
  auto* column = reportColumn(content, 10);
  attribution_ = new AttributionRow(reviewer, std::nullopt, comment_.line, comment_.kind, comment_.severity);
  column->addWidget(attribution_);
  body_ = new FindingBody(comment_.title, comment_.body);
  column->addWidget(body_);
  auto lines = DiffSnippet::lines(filePath, DiffSide::new_, comment_.line, comment_.line, diff, {});
  if (!lines.empty()) {
    snippet_ = new DiffSnippetView(std::move(lines));
    column->addWidget(snippet_);
  }
  row->addWidget(content, 1);

  auto* actions = new QWidget;
  auto* actionRow = reportRow(actions, 8);
  auto* copy = makeFindingCopy(comment_);
  actionRow->addWidget(copy);
  // Follows the caller's flag alone: the card does not check that a click action was really set,
  // so the two must be kept in agreement.
  if (showsNavigationCue) {
    cue_ = new SymbolView("arrow.up.right", 10, Palette::Role::textTertiary, FontWeight::semibold);
    actionRow->addWidget(cue_);
  }
  auto* actionColumn = new QWidget;
  auto* actionLayout = reportColumn(actionColumn, 0);
  actionLayout->addWidget(actions);
  actionLayout->addStretch(1);
  row->addWidget(actionColumn);
  // The copy button alone is handed over for hover, not the whole actions row, so the cue beside
  // it is not part of the reveal.
  revealOnHover(copy);
}

// Formats `comment_` with the same function as the button's callback; a change to one has to be
// made in the other too.
QString FindingRootCard::copyText() const {
  return QString::fromStdString(AIReviewClipboardFormat::commentBlock(comment_));
}

// Follows the root card's layout with tighter spacing and a medium avatar. It takes neither file
// path nor diff, so it shows no snippet, and it passes `parentMaker` on to the attribution, where
// an empty optional leaves out the cue.
FindingReplyCard::FindingReplyCard(Comment comment, std::optional<ShownReviewer> reviewer,
                                   std::optional<std::string> parentMaker, QWidget* parent)
    : HoverCard(parent), comment_(std::move(comment)) {
  setBackground(Palette::Role::surface, 8);
  auto* row = reportRow(this, 11, QMargins(12, 11, 12, 11));
  avatar_ = makeAvatar(reviewer, comment_.severity, BrandAvatar::Size::m());
  auto* avatarColumn = new QWidget;
  auto* avatarLayout = reportColumn(avatarColumn, 0);
  avatarLayout->addWidget(avatar_);
  avatarLayout->addStretch(1);
  row->addWidget(avatarColumn);

  auto* content = new QWidget;
  auto* column = reportColumn(content, 5);
  attribution_ = new AttributionRow(reviewer, parentMaker, comment_.line, comment_.kind, comment_.severity);
  column->addWidget(attribution_);
  body_ = new FindingBody(comment_.title, comment_.body);
  column->addWidget(body_);
  row->addWidget(content, 1);

  auto* copy = makeFindingCopy(comment_);
  auto* copyColumn = new QWidget;
  auto* copyLayout = reportColumn(copyColumn, 0);
  copyLayout->addWidget(copy);
  copyLayout->addStretch(1);
  row->addWidget(copyColumn);
  // Needs the button already created, and covers just that button, as in the root card.
  revealOnHover(copy);
}

QString FindingReplyCard::copyText() const {
  return QString::fromStdString(AIReviewClipboardFormat::commentBlock(comment_));
}

}  // namespace quorvex
