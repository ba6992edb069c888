/*
 * A window-modal dialog for editing a repository's name, colour and icon. Controls write to the
 * draft, the draft's changed signal runs refresh(), and refresh() brings the preview, the glyph
 * field, the Save button and the painted cells back in line with it. The painted cells hold no
 * selection of their own; they compare themselves with the draft each time they paint. Saving and
 * cancelling only call the functions passed in, so closing the dialog is left to the caller.
 */
#include "FeaturesRepos/RepoSettingsSheet.h"

#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/RepoTile.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemTokens/AvatarSwatch.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/RepoLibraryPainting.h"
#include "FeaturesRepos/RepoTileAppearance.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// A chromeless clickable control drawn by a function.
class PaintedControl final : public QWidget {
 public:
  PaintedControl(QSize size, std::function<void(QPainter&, const QRectF&)> paint, std::function<void()> onClick,
                 QWidget* parent)
      : QWidget(parent), paint_(std::move(paint)), onClick_(std::move(onClick)) {
    setFixedSize(size);
    // A click on a cell leaves the keyboard focus where it was, for example in the name field.
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_(painter, QRectF(rect()));
  }
  // Acts on release and only inside the control, so dragging off before letting go cancels the
  // click.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) onClick_();
  }

 private:
  std::function<void(QPainter&, const QRectF&)> paint_;
  std::function<void()> onClick_;
};

// The preview card: the tile being edited, the name being edited and the default branch.
class PreviewCard final : public QWidget {
 public:
  PreviewCard(RepoSettingsDraft& draft, QWidget* parent) : QWidget(parent), draft_(draft) {
    // The 56 tile with 8 above and below it.
    setFixedHeight(56 + 16);
    rebuildTile();
  }
  // Replaces the tile instead of changing it. On the first call tile_ is null, which delete
  // accepts. The new tile needs show(), since a child added to a visible parent stays hidden, and
  // update() is needed because the card paints the name itself.
  void rebuildTile() {
    delete tile_;
    tile_ = new RepoTile(drawableGlyph(draft_.previewGlyph(), draft_.effectiveName()), draft_.previewTint(),
                         repoTileInk(), 56, 12, this);
    tile_->move(8, 8);
    tile_->show();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Palette& palette = Palette::standard();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRectF(rect()), 10, drawnColor(palette.surfaceMuted));
    const QFont nameFont = scaleFont(13, FontWeight::semibold);
    const QFont branchFont = scaleFont(11, FontWeight::regular, true);
    const double nameHeight = QFontMetricsF(nameFont).height();
    const double branchHeight = QFontMetricsF(branchFont).height();
    // The text starts at 76: the 8 margin, the 56 tile and a 12 gap.
    const double left = 8 + 56 + 12;
    // Centres the two lines and the 2 between them as one block; line heights of 16 and 14 in the
    // 72 card put the top at 20.
    const double top = (height() - (nameHeight + 2 + branchHeight)) / 2;
    drawElidedText(painter, QRectF(left, top, width() - left - 8, nameHeight),
                   QString::fromStdString(draft_.effectiveName()), nameFont, drawnColor(palette.textPrimary));
    drawElidedText(painter, QRectF(left, top + nameHeight + 2, width() - left - 8, branchHeight),
                   QString::fromStdString(draft_.initialRepo().defaultBranch), branchFont,
                   drawnColor(palette.textTertiary));
  }

 private:
  RepoSettingsDraft& draft_;
  RepoTile* tile_ = nullptr;
};

QLabel* sectionLabel(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setFont(scaleFont(12, FontWeight::semibold));
  followTextColor(label, Palette::standard().textSecondary);
  return label;
}

QString sheetText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

RepoSettingsSheet::RepoSettingsSheet(Repo initialRepo, std::function<void(const Repo&)> onSave,
                                     std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), draft_(std::move(initialRepo)), onSave_(std::move(onSave)), onCancel_(std::move(onCancel)) {
  setWindowTitle(QStringLiteral("Repository settings"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(460);
  const Palette& palette = Palette::standard();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  // The dialog's size now comes from the layout's size hint, so it cannot be resized by hand and
  // follows its content.
  column->setSizeConstraint(QLayout::SetFixedSize);

  auto* title = new QLabel(QStringLiteral("Repository settings"), this);
  title->setFont(scaleFont(16, FontWeight::semibold));
  followTextColor(title, palette.textPrimary);
  column->addWidget(title);

  auto* preview = new PreviewCard(draft_, this);
  // 412, the dialog's width less its two 24 margins. As the layout sets the size, this row also
  // keeps the dialog from becoming narrower than 460.
  preview->setFixedWidth(460 - 48);
  preview_ = preview;
  column->addWidget(preview);

  auto* nameSection = new QVBoxLayout;
  nameSection->setSpacing(4);
  nameSection->addWidget(sectionLabel(QStringLiteral("Name"), this));
  nameField_ = new QLineEdit(QString::fromStdString(draft_.initialRepo().name), this);
  nameField_->setPlaceholderText(QStringLiteral("Repository name"));
  nameField_->setFont(scaleFont(13));
  connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.setDraftName(text); });
  connect(nameField_, &QLineEdit::returnPressed, this, [this] { save(); });
  nameSection->addWidget(nameField_);
  column->addLayout(nameSection);

  // Colour: "Auto", then one cell per swatch; a ring marks the chosen one.
  auto* colourSection = new QVBoxLayout;
  colourSection->setSpacing(6);
  colourSection->addWidget(sectionLabel(QStringLiteral("Colour"), this));
  auto* tints = new QGridLayout;
  tints->setHorizontalSpacing(6);
  tints->setVerticalSpacing(6);
  tints->setAlignment(Qt::AlignLeft);
  // The leading empty entry is the "Auto" cell. Swatches without a background hex get no cell.
  std::vector<std::optional<std::string>> hexes{std::nullopt};
  for (const AvatarSwatch& swatch : AvatarSwatch::all()) {
    if (swatch.backgroundHex) hexes.push_back(*swatch.backgroundHex);
  }
  for (std::size_t i = 0; i < hexes.size(); ++i) {
    // The lambdas capture this copy by value, because they run long after hexes has gone out of
    // scope.
    const std::optional<std::string> hex = hexes[i];
    auto* cell = new PaintedControl(
        QSize(32, 32),
        [this, hex](QPainter& painter, const QRectF& r) {
          // Each swatch hex must parse as a colour, since the result is dereferenced directly. The
          // "Auto" cell takes its colour from the name being edited, so it can change while the
          // user types.
          const DynamicColor fill = hex ? DynamicColor(*hexColor(*hex), *hexColor(*hex)) : draft_.automaticTint();
          painter.setPen(Qt::NoPen);
          painter.setBrush(drawnColor(fill));
          painter.drawEllipse(r.center(), 14, 14);
          if (!hex) {
            const double side = symbolSide(12);
            paintSymbol(painter, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), "sparkles",
                        Qt::white, FontWeight::semibold);
          }
          // Two empty values compare equal, which rings "Auto". The comparison is on the exact
          // string: a loaded tint is upper-case without "#", so a swatch hex has to be written
          // that way to match it. A tint that is no swatch leaves every cell without a ring.
          if (draft_.tintHex() == hex) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(drawnColor(Palette::standard().textPrimary), 2));
            // Insetting the 32 cell by 2 gives radius 14, the disc's own edge; the 2 wide pen then
            // covers 13 to 15 and stays inside the cell.
            painter.drawEllipse(r.adjusted(2, 2, -2, -2));
          }
        },
        [this, hex] { draft_.setTintHex(hex); }, this);
    cell->setToolTip(hex ? QStringLiteral("#") + QString::fromStdString(*hex) : QStringLiteral("Auto"));
    // Eight cells to a row: index 9 lands in row 1, column 1.
    tints->addWidget(cell, static_cast<int>(i / 8), static_cast<int>(i % 8));
    tintCells_.push_back(cell);
  }
  colourSection->addLayout(tints);
  column->addLayout(colourSection);

  // Icon: "Auto", the two-letter field and the symbols.
  auto* iconSection = new QVBoxLayout;
  iconSection->setSpacing(6);
  iconSection->addWidget(sectionLabel(QStringLiteral("Icon"), this));
  auto* glyphRow = new QHBoxLayout;
  glyphRow->setSpacing(6);
  const QFont autoFont = scaleFont(12, FontWeight::medium);
  // 8 of padding on each side, plus 1 to make up for the fraction the cast drops.
  const int autoWidth = static_cast<int>(QFontMetricsF(autoFont).horizontalAdvance(QStringLiteral("Auto")) + 16 + 1);
  autoGlyph_ = new PaintedControl(
      QSize(autoWidth, 32),
      [this, autoFont](QPainter& painter, const QRectF& r) {
        const Palette& p = Palette::standard();
        // The half-pixel inset puts the 1 wide outline on whole pixels and keeps it inside the
        // control.
        const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
        if (draft_.glyph().kind == GlyphChoice::Kind::automatic) fillRounded(painter, box, 8, drawnColor(p.surfaceMuted));
        painter.setPen(QPen(drawnColor(p.border), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 8, 8);
        drawElidedText(painter, r, QStringLiteral("Auto"), autoFont, drawnColor(p.textPrimary), Qt::AlignCenter);
      },
      [this] { draft_.setGlyph(GlyphChoice::automatic()); }, this);
  glyphRow->addWidget(autoGlyph_);
  glyphField_ = new QLineEdit(this);
  glyphField_->setPlaceholderText(QStringLiteral("Aa"));
  glyphField_->setFixedWidth(64);
  glyphField_->setFont(scaleFont(13));
  // textEdited fires for the user's edits but not for setText(), so refresh() can rewrite the
  // field without coming back here. With "AB" chosen, typing "C" leaves the draft at "AB" and
  // emits nothing; the explicit refresh() is what takes the "C" out of the field again.
  connect(glyphField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.editGlyphText(text);
    refresh();  // also when the kept text did not change the choice
  });
  glyphRow->addWidget(glyphField_);
  glyphRow->addStretch(1);
  iconSection->addLayout(glyphRow);
  auto* symbols = new QGridLayout;
  symbols->setHorizontalSpacing(6);
  symbols->setVerticalSpacing(6);
  symbols->setAlignment(Qt::AlignLeft);
  for (std::size_t i = 0; i < tileSymbolChoices.size(); ++i) {
    const std::string name(tileSymbolChoices[i]);
    auto* button = new PaintedControl(
        QSize(36, 36),
        [this, name](QPainter& painter, const QRectF& r) {
          const Palette& p = Palette::standard();
          // Kind and value must both match, so a text that spells a symbol's name selects nothing,
          // and neither does a stored symbol that is not offered here.
          const bool selected = draft_.glyph() == GlyphChoice::symbol(name);
          const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
          if (selected) fillRounded(painter, box, 8, drawnColor(p.surfaceMuted));
          painter.setPen(QPen(drawnColor(selected ? p.textPrimary : p.border), 1));
          painter.setBrush(Qt::NoBrush);
          painter.drawRoundedRect(box, 8, 8);
          const double side = symbolSide(16);
          paintSymbol(painter, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), name,
                      drawnColor(p.textPrimary), FontWeight::semibold);
        },
        [this, name] { draft_.setGlyph(GlyphChoice::symbol(name)); }, this);
    button->setToolTip(sheetText(name));
    symbols->addWidget(button, static_cast<int>(i / 8), static_cast<int>(i % 8));
    symbolButtons_.push_back(button);
  }
  iconSection->addLayout(symbols);
  column->addLayout(iconSection);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* cancel = new BorderedFillButton(QStringLiteral("Cancel"), palette, this);
  cancel->setContentsMargins(12, 5, 12, 5);
  // Goes through reject(), so the button and Escape take the same path.
  connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
  auto* saveButton = new PrimaryFillButton(QStringLiteral("Save"), palette, this);
  saveButton->setContentsMargins(12, 5, 12, 5);
  connect(saveButton, &QAbstractButton::clicked, this, [this] { save(); });
  buttons->addWidget(cancel);
  buttons->addWidget(saveButton);
  cancel_ = cancel;
  save_ = saveButton;
  column->addLayout(buttons);

  connect(&draft_, &RepoSettingsDraft::changed, this, [this] { refresh(); });
  // Nothing has been emitted yet, so this first call fills the glyph field and sets the Save
  // button's state. It must come after all the widgets are created, because refresh() uses them
  // without null checks.
  refresh();
}

void RepoSettingsSheet::refresh() {
  // The cast holds because the constructor stores a PreviewCard in preview_; the member has to
  // keep pointing at one.
  static_cast<PreviewCard*>(preview_)->rebuildTile();
  // The field shows a text glyph only; choosing a symbol or "Auto" empties it.
  const QString glyphText =
      draft_.glyph().kind == GlyphChoice::Kind::text ? QString::fromStdString(draft_.glyph().value) : QString();
  // Setting the text moves the cursor to the end and clears the undo history, so it is done only
  // when the field differs.
  if (glyphField_->text() != glyphText) glyphField_->setText(glyphText);
  const bool enabled = draft_.canSave();
  save_->setEnabled(enabled);
  if (enabled) {
    // The widget owns its effect: passing null deletes the installed one, and installing another
    // below deletes the one before it.
    save_->setGraphicsEffect(nullptr);
  } else {
    auto* faded = new QGraphicsOpacityEffect(save_);
    faded->setOpacity(0.45);
    save_->setGraphicsEffect(faded);
  }
  // The cells read the draft while painting, so a repaint is all they need to move the ring or
  // highlight.
  for (QWidget* cell : tintCells_) cell->update();
  for (QWidget* button : symbolButtons_) button->update();
  autoGlyph_->update();
}

// The keyboard can lead here while the Save button is disabled, so the blank-name check rests on
// draft_.saved(), which returns nothing in that case. The dialog does not close itself after
// handing over the copy.
void RepoSettingsSheet::save() {
  if (const auto repo = draft_.saved()) {
    if (onSave_) onSave_(*repo);
  }
}

// Does not call QDialog::reject(), so the dialog stays open unless onCancel_ closes it.
void RepoSettingsSheet::reject() {
  if (onCancel_) onCancel_();
}

void RepoSettingsSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    save();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape rejects
}

void RepoSettingsSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), drawnColor(Palette::standard().surface));
}

}  // namespace quorvex
