/*
 * Edits a provider's models text as removable pills plus a draft field with suggestions, and
 * offers a filter field with a clear button. In the token field, typing, Return and pill removal
 * all end in `applyEdit`, which stores the new models text, reports it and rebuilds pills and
 * suggestions. Values coming from the owner enter through `show` instead. The rules for splitting,
 * committing and suggesting are free functions; the widgets here hold only the current texts.
 * `WrapLayout` places the pills, using the same `arrangeWrapped` call for measuring and for
 * placing so that both agree.
 */
#include "FeaturesSettings/ModelEntryFields.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"
#include "FeaturesSettings/ModelEntryRules.h"
#include "FeaturesSettings/SettingsWidgets.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace quorvex {

namespace {

// The text a chosen suggestion puts in the field; the row shows the bare id.
constexpr int kCompletionRole = Qt::UserRole + 1;

// The colour is fixed when the icon is made, so callers have to make it again when the appearance
// changes.
QIcon tintedSymbol(std::string_view name, DynamicColor Palette::*role) {
  return symbolIcon(name, toQColor(Palette::standard().*role, AppearanceSource::shared().appearance()));
}

// `name` is kept as a view by the appearance follower, so it must outlive the button; the callers
// pass string literals.
QToolButton* symbolButton(std::string_view name, const QString& tip, double size, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  setPlainToolTip(*button, tip);
  button->setAccessibleName(tip);
  const int side = static_cast<int>(std::lround(symbolSide(size)));
  button->setIconSize(QSize(side, side));
  button->setCursor(Qt::PointingHandCursor);
  AppearanceSource::shared().follow(button, [button, name](Appearance) { button->setIcon(tintedSymbol(name, &Palette::textTertiary)); });
  return button;
}

}  // namespace

WrapLayout::WrapLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and `QLayout` does not delete them itself. Deleting an item leaves
// its widget alive, which belongs to its parent.
WrapLayout::~WrapLayout() {
  for (auto* item : items_) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) { items_.push_back(item); }
int WrapLayout::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* WrapLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}
// Ownership passes to the caller, who must delete the item. Later items move down one index, so
// taking index 0 repeatedly empties the layout until null is returned.
QLayoutItem* WrapLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

namespace {
std::vector<WrapSize> hints(const std::vector<QLayoutItem*>& items) {
  std::vector<WrapSize> out;
  for (auto* item : items) out.push_back({double(item->sizeHint().width()), double(item->sizeHint().height())});
  return out;
}
}  // namespace

QSize WrapLayout::sizeHint() const {
  // With unlimited width nothing wraps, so the preferred size is that of one single row.
  const auto size = arrangeWrapped(hints(items_), std::numeric_limits<double>::infinity(), spacing_).size;
  return QSize(int(std::ceil(size.width)), int(std::ceil(size.height)));
}

// No narrower than the widest item, since items are never shrunk: widths of 50, 90 and 70 give 90.
// The height is the one needed at that width.
QSize WrapLayout::minimumSize() const {
  int widest = 0;
  for (auto* item : items_) widest = std::max(widest, item->sizeHint().width());
  return QSize(widest, heightForWidth(widest));
}

int WrapLayout::heightForWidth(int width) const {
  return int(std::ceil(arrangeWrapped(hints(items_), width, spacing_).size.height));
}

// The origins are relative to the layout and use `width` as x and `height` as y, so the
// rectangle's corner is added. Margins are zero, so the full width is available for the rows.
void WrapLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const auto arranged = arrangeWrapped(hints(items_), rect.width(), spacing_);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& origin = arranged.origins[i];
    items_[i]->setGeometry(QRect(QPoint(rect.left() + int(origin.width), rect.top() + int(origin.height)),
                                 items_[i]->sizeHint()));
  }
}

// A pill does not remove itself: it only emits `removeRequested`, and the token field changes the
// models text and rebuilds the row.
ModelPill::ModelPill(const std::string& id, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 4, 4);
  row->setSpacing(4);
  auto* label = styledLabel(qstr(id), Typography::code(12), &Palette::textPrimary, this);
  label->setObjectName("pillLabel");
  row->addWidget(label);
  remove_ = symbolButton("xmark.circle.fill", "Remove " + qstr(id), Typography::pointSize11, this);
  row->addWidget(remove_);
  connect(remove_, &QToolButton::clicked, this, &ModelPill::removeRequested);
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

void ModelPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto appearance = AppearanceSource::shared().appearance();
  paintInsetCapsule(painter, QRectF(rect()), toQColor(Palette::standard().surfaceMuted, appearance),
                    toQColor(Palette::standard().border, appearance));
}

ModelTokenField::ModelTokenField(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  pillRow_ = new QWidget(this);
  pillLayout_ = new WrapLayout(4, pillRow_);
  column->addWidget(pillRow_);
  draft_ = new QLineEdit(this);
  draft_->setPlaceholderText("Add a model name");
  draft_->setAccessibleName("Add model");
  draft_->setFont(quorvex::font(Typography::settings13()));
  column->addWidget(draft_);
  suggestionModel_ = new QStandardItemModel(this);
  completer_ = new QCompleter(suggestionModel_, this);
  // The rows are already filtered by `visibleModelSuggestions`, so the completer must show them
  // all and not match them against the draft again.
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  // The popup shows the display role, while choosing a row puts this role's text in the field.
  completer_->setCompletionRole(kCompletionRole);
  draft_->setCompleter(completer_);
  // Typing and a chosen suggestion (the field sets the completion text itself) both change the text.
  connect(draft_, &QLineEdit::textChanged, this, &ModelTokenField::draftTyped);
  connect(draft_, &QLineEdit::returnPressed, this, [this] {
    // Return goes through its own rule, as the text has not changed and `draftTyped` would not
    // run.
    const auto edit = tokenCommitDraft(models_, sstr(draft_->text()));
    applyEdit(edit.models, edit.draft);
  });
}

void ModelTokenField::draftTyped(const QString& text) {
  const auto edit = tokenDraftChanged(models_, sstr(text));
  applyEdit(edit.models, edit.draft);
}

// Setting the text emits `textChanged`, which runs `draftTyped` and this method again inside the
// outer call, before `models_` is updated. Skipping `setText` for an equal text lets that nesting
// end and also keeps the cursor in place, which `setText` would move to the end.
void ModelTokenField::applyEdit(const std::string& models, const std::string& draft) {
  if (draft_->text() != qstr(draft)) draft_->setText(qstr(draft));
  emit draftEdited(draft);
  if (models != models_) {
    // Stored before the signal, so a listener that calls `show` in response is not overwritten
    // with an older value afterwards.
    models_ = models;
    emit modelsEdited(models);
  }
  rebuildPills();
  rebuildSuggestions();
}

void ModelTokenField::show(const std::string& models, const std::string& draft,
                           const std::vector<AvailableModelEntry>& suggestions) {
  // Models and suggestions are stored before the draft is shown, because a change of the field's
  // text can run `draftTyped`, which reads both.
  models_ = models;
  suggestions_ = suggestions;
  showTextUnlessEditing(draft_, draft);
  rebuildPills();
  rebuildSuggestions();
}

// Rebuilds only when the ids differ from those shown, so typing in the draft does not recreate the
// pills. The initial `shownPills_` is no real models text, so the first call goes through even for
// an empty list and hides the row.
void ModelTokenField::rebuildPills() {
  const std::string canonical = canonicalModels(ProviderEndpointSettings::modelIDs(models_));
  if (canonical == shownPills_) return;
  shownPills_ = canonical;
  while (auto* item = pillLayout_->takeAt(0)) {
    // A pill may be the sender of the removal that led here.
    item->widget()->hide();
    item->widget()->deleteLater();
    delete item;
  }
  const auto ids = ProviderEndpointSettings::modelIDs(models_);
  for (const auto& id : ids) {
    auto* pill = new ModelPill(id, pillRow_);
    // The id is copied into the handler, but `models_` is read at the click, so removal applies to
    // the current text. The draft is passed on as it stands.
    connect(pill, &ModelPill::removeRequested, this, [this, id] { applyEdit(removingModel(models_, id), sstr(draft_->text())); });
    pillLayout_->addWidget(pill);
  }
  // Hidden when there are no pills, so the column leaves no gap above the draft field.
  pillRow_->setVisible(!ids.empty());
  pillLayout_->invalidate();
  updateGeometry();
}

void ModelTokenField::rebuildSuggestions() {
  suggestionModel_->clear();
  for (const auto& entry : visibleModelSuggestions(models_, sstr(draft_->text()), suggestions_)) {
    auto* item = new QStandardItem();
    item->setData(qstr(entry.id), Qt::DisplayRole);
    item->setData(qstr(suggestionCompletion(entry)), kCompletionRole);
    suggestionModel_->appendRow(item);
  }
}

// The cast holds because `rebuildPills` puts nothing but pills in this layout. Pills awaiting
// deletion have already been taken out and are not listed.
std::vector<ModelPill*> ModelTokenField::pills() const {
  std::vector<ModelPill*> out;
  for (int i = 0; i < pillLayout_->count(); ++i) out.push_back(static_cast<ModelPill*>(pillLayout_->itemAt(i)->widget()));
  return out;
}

QStringList ModelTokenField::offeredSuggestions() const {
  QStringList out;
  for (int i = 0; i < suggestionModel_->rowCount(); ++i) out << suggestionModel_->item(i)->data(Qt::DisplayRole).toString();
  return out;
}

FetchedModelsFilterField::FetchedModelsFilterField(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* glass = new QLabel(this);
  AppearanceSource::shared().follow(glass, [glass](Appearance appearance) {
    glass->setPixmap(symbolPixmap("magnifyingglass", 16, toQColor(Palette::standard().textTertiary, appearance),
                                  glass->devicePixelRatioF()));
  });
  row->addWidget(glass);
  field_ = new QLineEdit(this);
  field_->setFrame(false);
  field_->setPlaceholderText("Type to filter");
  field_->setAccessibleName("Filter fetched models");
  field_->setFont(quorvex::font(Typography::settings13()));
  row->addWidget(field_, 1);
  clear_ = symbolButton("xmark.circle.fill", "Clear fetched model filter", Typography::pointSize13, this);
  clear_->setVisible(false);
  row->addWidget(clear_);
  // Qt emits `textEdited` for the user's edits only, so a text set through `setText` is not
  // reported back to the owner.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    clear_->setVisible(!text.isEmpty());
    emit textEdited(sstr(text));
  });
  connect(clear_, &QToolButton::clicked, this, [this] {
    field_->clear();
    clear_->setVisible(false);
    // `clear` does not cause `textEdited` on the line edit, so the empty filter has to be reported
    // here.
    emit textEdited("");
  });
}

void FetchedModelsFilterField::setText(const std::string& text) {
  showTextUnlessEditing(field_, text);
  // Judged by the field's own text, as the given text may not have been taken over while the user
  // is typing.
  clear_->setVisible(!field_->text().isEmpty());
}

}  // namespace quorvex
