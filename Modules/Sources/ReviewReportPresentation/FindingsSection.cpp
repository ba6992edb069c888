/*
 * Lays out the findings section and its file cards. The section splits its groups by whether their
 * file is in the diff and makes one card for each group. A card builds its header at once but
 * hands its notes and threads to a LazyColumn as factories, which run later, when the column
 * decides to build a row. The section therefore keeps the diff as a member for those late rows to
 * point at, and it keeps the groups for the copy text.
 */
#include "ReviewReportPresentation/FindingsSection.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/CopyButton.h"
#include "PlatformFoundation/PathText.h"
#include "ReviewReportPresentation/LazyColumn.h"
#include "ReviewReportPresentation/ReportWidgetKit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvex {

// The group is only read during construction: the path and whatever the rows need from it are
// copied. The diff is different: unbuilt rows hold the bare pointer, so it must stay valid for as
// long as the card can still build rows.
FindingsFileCard::FindingsFileCard(const FindingsFileGroup& group,
                                   const std::vector<ReviewAnnotation>& crossCategoryAnnotations, const Diff* diff,
                                   const QString& reportSpace, const ReviewerByID& reviewerByID,
                                   const ViewInDiff& onViewInDiff,
                                   const std::function<void(const UserComment&)>& onViewSelfReview)
    : path_(group.path) {
  auto* column = reportColumn(this, 0);
  header_ = new QWidget;
  auto* headerRow = reportRow(header_, 8, QMargins(14, 10, 14, 10));
  headerRow->addWidget(new SymbolView("doc.text", 11, Palette::Role::textSecondary));
  // The stretch of 1 gives the path all the spare width, and eliding on the left drops leading
  // folders first, so the file name stays readable.
  headerRow->addWidget(new ElidedLabel(QString::fromStdString(visiblePath(group.path)), codeFont(12, FontWeight::medium),
                                       Palette::Role::textPrimary, Qt::ElideLeft),
                       1);
  count_ = makeReportLabel(QString::number(group.totalCount()), uiFont(11, FontWeight::medium),
                           Palette::Role::textTertiary);
  headerRow->addWidget(count_);
  column->addWidget(header_);
  column->addWidget(makeRule());

  rows_ = new LazyColumn;
  // Threads are grouped up front, since the rules between rows depend on how many there are; only
  // their widgets wait.
  auto threads = CommentThread::threads(group.comments, crossCategoryAnnotations);
  // A guess of a row's height until one is built; then the rows built so far tell.
  constexpr int noteGuess = 64;
  constexpr int threadGuess = 180;
  for (std::size_t i = 0; i < group.userComments.size(); ++i) {
    // Outside the diff the callback is an empty function, which makes the row non-navigable.
    rows_->addLazy(
        [note = group.userComments[i], reportSpace, open = group.isInDiff ? onViewSelfReview : nullptr] {
          return new SelfReviewFindingRow(note, reportSpace, open);
        },
        noteGuess);
    bool last = i + 1 == group.userComments.size();
    // A rule follows a note only if another row comes after it. Two notes and one thread give
    // note, rule, note, rule, thread; without the thread the second note ends the card with no
    // rule.
    if (!last || !threads.empty()) rows_->addWidget(makeRule());
  }
  for (std::size_t i = 0; i < threads.size(); ++i) {
    rows_->addLazy(
        [thread = threads[i], path = group.path, diff, reportSpace, reviewerByID,
         open = group.isInDiff ? onViewInDiff : nullptr] {
          return new FindingThread(thread, path, diff, reportSpace, reviewerByID, open);
        },
        threadGuess);
    if (i + 1 < threads.size()) rows_->addWidget(makeRule());
  }
  column->addWidget(rows_);
  // Colours are looked up in paintEvent, so a repaint is enough to take on a new appearance.
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

QString FindingsFileCard::countText() const { return count_->text(); }

// Rules are built at once, so a new card with two notes and one thread returns its two rules here,
// while rowCount() already says 5.
std::vector<QWidget*> FindingsFileCard::rows() const { return rows_->builtWidgets(); }

std::size_t FindingsFileCard::rowCount() const { return rows_->count(); }

// Only lazily added rows matter here, so a card without notes and threads is complete from the
// start.
bool FindingsFileCard::isComplete() const { return rows_->isComplete(); }

void FindingsFileCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  auto appearance = AppearanceSource::shared().appearance();
  QPainterPath shape;
  // The 1 wide pen is centred on the path; the half pixel inset keeps the whole line inside the
  // widget.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(shape, toQColor(Palette::standard().cardBackground, appearance));
  // The header's muted band, clipped to the card's corners.
  painter.save();
  painter.setClipPath(shape);
  painter.fillRect(QRectF(0, 0, width(), header_->height()), toQColor(Palette::standard().surfaceMuted, appearance));
  painter.restore();
  // The border is drawn last, or the fills would cover the inner half of its line.
  painter.strokePath(shape, QPen(toQColor(Palette::standard().border, appearance), 1));
}

FindingsSection::FindingsSection(std::vector<FindingsFileGroup> fileGroups,
                                 std::vector<ReviewAnnotation> crossCategoryAnnotations, std::optional<Diff> diff,
                                 QString reportSpace, ReviewerByID reviewerByID, ViewInDiff onViewInDiff,
                                 std::function<void(const UserComment&)> onViewSelfReviewInDiff, QWidget* parent)
    : QWidget(parent), fileGroups_(std::move(fileGroups)), diff_(std::move(diff)) {
  auto* column = reportColumn(this, 14);
  auto partition = partitionFileGroups(fileGroups_);

  header_ = new QWidget;
  auto* headerRow = reportRow(header_, 8);
  headerRow->addWidget(makeReportLabel(QStringLiteral("Findings"), uiFont(11, FontWeight::medium),
                                       Palette::Role::textTertiary));
  headerRow->addStretch(1);
  std::size_t total = totalFindingsCount(partition.inDiff) + totalFindingsCount(partition.outside);
  count_ = makeReportLabel(QString::fromStdString(findingsCountText(total)), uiFont(11), Palette::Role::textTertiary);
  headerRow->addWidget(count_);
  copy_ = new CopyButton(CopyButton::Style::icon(), QStringLiteral("Copy all findings"), [this] { return copyText(); });
  headerRow->addWidget(copy_);
  reportAnchorPosition(header_, Anchors::findings, reportSpace);
  column->addWidget(header_);

  auto* content = new QWidget;
  auto* cards = reportColumn(content, 14);
  // Points into the member, not the parameter, which has been moved from. Rows built later still
  // use it, so diff_ must not be reset while the cards live.
  const Diff* shownDiff = diff_ ? &*diff_ : nullptr;
  auto addCard = [&](const FindingsFileGroup* group) {
    auto* card = new FindingsFileCard(*group, crossCategoryAnnotations, shownDiff, reportSpace, reviewerByID,
                                      onViewInDiff, onViewSelfReviewInDiff);
    cards_.push_back(card);
    cards->addWidget(card);
  };
  for (const auto* group : partition.inDiff) addCard(group);
  // The divider carries its own count: with 3 findings in the diff and 2 outside, the section
  // header says 5 and this one says 2.
  if (!partition.outside.empty()) {
    outside_ = new QWidget;
    auto* outsideRow = reportRow(outside_, 6, QMargins(0, 6, 0, 0));
    outsideRow->addWidget(new SymbolView("doc.badge.ellipsis", 11, Palette::Role::textTertiary));
    outsideRow->addWidget(makeReportLabel(QStringLiteral("Outside this diff"), uiFont(12, FontWeight::medium),
                                          Palette::Role::textSecondary));
    outsideRow->addWidget(makeSeparatorDot());
    outsideRow->addWidget(makeReportLabel(QString::fromStdString(findingsCountText(totalFindingsCount(partition.outside))),
                                          uiFont(11), Palette::Role::textTertiary));
    outsideRow->addStretch(1);
    cards->addWidget(outside_);
    for (const auto* group : partition.outside) addCard(group);
  }
  column->addWidget(content);
}

QString FindingsSection::countText() const { return count_->text(); }

// Works from the stored groups and not from the cards, so rows that are not built yet are in the
// copy too.
QString FindingsSection::copyText() const { return QString::fromStdString(allFindingsMarkdown(fileGroups_)); }

}  // namespace quorvex
