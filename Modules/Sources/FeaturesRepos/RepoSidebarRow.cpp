/*
 * Draws a repository entry from two kinds of parts: the tile and the running dot are child
 * widgets, while the name, branch and chevron are painted directly. The setters ignore equal
 * values and then do the least that is needed: a repaint, a visibility change, or a new tile when
 * its look or size changes. All geometry derives from tileSize(), which depends on the collapsed
 * flag, so that flag must be set before the tile is rebuilt or placed.
 */
#include "FeaturesRepos/RepoSidebarRow.h"

#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/RepoLibraryPainting.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quorvex {

namespace {

constexpr double rowPadding = 8;
constexpr double rowSpacing = 12;
constexpr double dotSide = 10;

// The running-review dot: an accent disc with a 2-pt surface ring centred on its edge.
class RunningDot final : public QWidget {
 public:
  explicit RunningDot(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The 2-wide pen straddles the disc's edge, so the ring reaches 1 beyond the 10-wide disc on
    // either side: 10 + 2 = 12. The ellipse is inset by 1 in paintEvent() for the same reason.
    setFixedSize(static_cast<int>(dotSide + 2), static_cast<int>(dotSide + 2));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(drawnColor(Palette::standard().surface), 2));
    painter.setBrush(drawnColor(Palette::standard().accent));
    painter.drawEllipse(QRectF(1, 1, dotSide, dotSide));
  }
};

}  // namespace

RepoSidebarRow::RepoSidebarRow(Repo repo, QWidget* parent) : QWidget(parent), repo_(std::move(repo)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The dot must exist before rebuildTile(), which raises and places it. The explicit hide() keeps
  // it from appearing together with the row when the row is first shown.
  dot_ = new RunningDot(this);
  dot_->hide();
  rebuildTile();
}

void RepoSidebarRow::setRepo(const Repo& repo) {
  if (repo == repo_) return;
  // These are the fields a tile's glyph and tint are resolved from. Another change, such as a new
  // default branch, needs just the repaint.
  const bool tileChanged = repo.name != repo_.name || repo.tileGlyph != repo_.tileGlyph || repo.tileTint != repo_.tileTint;
  repo_ = repo;
  if (tileChanged) rebuildTile();
  update();
}

void RepoSidebarRow::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

// The tile's side switches between 48 and 36, so the tile is made anew, and updateGeometry() makes
// the layout read the new size hint. The flag is assigned first because rebuildTile() and
// sizeHint() both read it.
void RepoSidebarRow::setCollapsed(bool collapsed) {
  if (collapsed == collapsed_) return;
  collapsed_ = collapsed;
  setSizePolicy(collapsed ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
  rebuildTile();
  updateGeometry();
  update();
}

void RepoSidebarRow::setHasRunningReview(bool running) {
  if (running == running_) return;
  running_ = running;
  dot_->setVisible(running);
}

void RepoSidebarRow::setCurrentBranch(std::optional<std::string> branch) {
  if (branch == branch_) return;
  branch_ = std::move(branch);
  update();
}

QString RepoSidebarRow::branchText() const { return QString::fromStdString(branch_.value_or(repo_.defaultBranch)); }

QSize RepoSidebarRow::sizeHint() const {
  const int side = static_cast<int>(tileSize() + 2 * rowPadding);
  return collapsed_ ? QSize(side, side) : QSize(220, side);
}

// Expanded, the row may shrink from its preferred width of 220 to 64 + 40 = 104.
QSize RepoSidebarRow::minimumSizeHint() const {
  const int side = static_cast<int>(tileSize() + 2 * rowPadding);
  return collapsed_ ? QSize(side, side) : QSize(side + 40, side);
}

// Deleting the old tile also removes it from this widget's children; on the first call the pointer
// is null and the delete does nothing. The new child is stacked above the dot and stays hidden if
// the row is already visible, hence show() and raise().
void RepoSidebarRow::rebuildTile() {
  delete tile_;
  tile_ = makeRepoTile(repo_, tileSize(), 12, this);
  tile_->show();
  dot_->raise();
  placeChildren();
}

// For a collapsed row 72 wide and 52 high, the tile goes to x = (72 - 52) / 2 + 8 = 18 and y = (52
// - 36) / 2 = 8. The dot widget then lands at x = 18 + 36 - 10 + 2 - 1 = 45 and y = 35, which puts
// the disc's right edge at 56, 2 beyond the tile's edge at 54.
void RepoSidebarRow::placeChildren() {
  // Collapsed the row keeps its natural width and is centred in whatever it is given.
  const double left = collapsed_ ? (width() - (tileSize() + 2 * rowPadding)) / 2 + rowPadding : rowPadding;
  const double top = (height() - tileSize()) / 2;
  tile_->move(static_cast<int>(left), static_cast<int>(top));
  // Bottom-trailing corners meet, then 2 further out on both axes; the ring adds 1 around the disc.
  const double dotLeft = left + tileSize() - dotSide + 2 - 1;
  const double dotTop = top + tileSize() - dotSide + 2 - 1;
  dot_->move(static_cast<int>(dotLeft), static_cast<int>(dotTop));
}

void RepoSidebarRow::resizeEvent(QResizeEvent*) { placeChildren(); }

void RepoSidebarRow::paintEvent(QPaintEvent*) {
  // Collapsed, the row consists of its child widgets alone.
  if (collapsed_) return;
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double chevronSide = symbolSide(12);
  const double textLeft = rowPadding + tileSize() + rowSpacing;
  const double chevronLeft = width() - rowPadding - chevronSide;
  // What remains between tile and chevron: the text starts at 8 + 48 + 12 = 68 and stops 12 before
  // the chevron.
  const double textWidth = chevronLeft - rowSpacing - textLeft;

  const QFont nameFont = scaleFont(selected_ ? 14 : 13, FontWeight::semibold);
  const QFont branchFont = scaleFont(11, FontWeight::regular, true);
  const double nameHeight = QFontMetricsF(nameFont).height();
  const double branchHeight = QFontMetricsF(branchFont).height();
  // Centres the two lines as one block, with a gap of 2 between them.
  const double top = (height() - (nameHeight + 2 + branchHeight)) / 2;
  drawElidedText(painter, QRectF(textLeft, top, textWidth, nameHeight), QString::fromStdString(repo_.name), nameFont,
                 drawnColor(palette.textPrimary));
  drawElidedText(painter, QRectF(textLeft, top + nameHeight + 2, textWidth, branchHeight), branchText(), branchFont,
                 drawnColor(palette.textTertiary));
  paintSymbol(painter, QRectF(chevronLeft, (height() - chevronSide) / 2, chevronSide, chevronSide), "chevron.right",
              drawnColor(palette.textTertiary));
}

}  // namespace quorvex
