/*
 * Draws the providers pane and its two sub-pages over a shared ProvidersSettingsModel, which the
 * widgets reference and which must outlive them. A click or an edit calls a model method; when the
 * model emits changed, ProvidersSettingsView::refresh() rebuilds the provider rows, swaps the page
 * if the last route differs, refreshes the open page and brings the add sheet and alert into line.
 * The pages hold a provider ID, not a provider, and look it up again on each refresh. Since a
 * refresh can start inside a click on a widget it replaces, old widgets are hidden and deleted
 * later rather than at once.
 */
#include "FeaturesSettings/ProvidersSettingsView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemComponents/PlainText.h"
#include "FeaturesSettings/AddProviderSheet.h"
#include "FeaturesSettings/ModelEntryFields.h"
#include "FeaturesSettings/ReviewPrecisionGateCard.h"
#include "FeaturesSettings/SettingsWidgets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// Renders the symbol through AppearanceSource::follow, so it is drawn again in the matching tint
// when the appearance changes. `role` points to a Palette member that is looked up on each run,
// not to a fixed colour. The callback keeps `name` as a string_view, so its characters must
// outlive the label; the callers here pass literals.
QLabel* symbolLabel(std::string_view name, double size, DynamicColor Palette::*role, QWidget* parent,
                    FontWeight weight = FontWeight::regular) {
  auto* label = new QLabel(parent);
  AppearanceSource::shared().follow(label, [label, name, size, role, weight](Appearance appearance) {
    label->setPixmap(symbolPixmap(name, symbolSide(size), toQColor(Palette::standard().*role, appearance),
                                  label->devicePixelRatioF(), weight));
  });
  return label;
}

/// The key badge: 32 × 32 on a rounded card.
class KeyBadge : public QWidget {
 public:
  KeyBadge(bool saved, QWidget* parent) : QWidget(parent), saved_(saved) {
    setFixedSize(32, 32);
    // Asking for a repaint is enough: paintEvent reads the current appearance itself, so no colour
    // is stored in the badge.
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto appearance = AppearanceSource::shared().appearance();
    const Palette& palette = Palette::standard();
    paintCardSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                     CardSurfaceStyle{8, palette.cardBackground, palette.border, 1}, palette, appearance);
    const double side = symbolSide(16);
    paintSymbol(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), saved_ ? "key.fill" : "key",
                toQColor(saved_ ? palette.success : palette.textTertiary, appearance), FontWeight::semibold);
  }

 private:
  bool saved_;
};

// Returns a scroll area without a parent: it owns `content` from here on, and the caller must hand
// it to an owner, as the pane does with its stack. widgetResizable makes the content follow the
// viewport's width; without it wrapped labels would not reflow when the pane is resized.
QScrollArea* scrolling(QWidget* content) {
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  return scroll;
}

/// A row of label, flexible space and a trailing field at most 288 wide.
QLineEdit* fieldRow(QVBoxLayout* form, const QString& label, QWidget* parent) {
  auto* row = new QHBoxLayout();
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(12);
  auto* title = styledLabel(label, Typography::settings15(), &Palette::textPrimary, parent);
  title->setMinimumHeight(20);
  row->addWidget(title);
  row->addStretch(1);
  auto* field = new QLineEdit(parent);
  // The visible title is a separate label with no link to the field, so assistive technology needs
  // the name set on the field itself.
  field->setAccessibleName(label);
  field->setFont(quorvex::font(Typography::settings15()));
  field->setFrame(false);
  field->setAlignment(Qt::AlignRight);
  field->setMaximumWidth(288);
  field->setMinimumWidth(200);
  row->addWidget(field);
  form->addLayout(row);
  return field;
}

/// A wrapped line in the danger colour under a field, hidden until there is something to say.
QLabel* problemLabel(const char* objectName, QVBoxLayout* form, QWidget* parent) {
  auto* label = styledLabel("", Typography::settings13(), &Palette::danger, parent);
  label->setObjectName(objectName);
  label->setWordWrap(true);
  label->setContentsMargins(12, 0, 12, 6);
  label->hide();
  form->addWidget(label);
  return label;
}

// Text and visibility change together: nullopt empties and hides the label, which also gives its
// space in the form back, while a string shows it.
void showProblem(QLabel* label, const std::optional<std::string>& problem) {
  label->setText(problem ? qstr(*problem) : QString());
  label->setVisible(problem.has_value());
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  return styledLabel(text, Typography::settings16().withWeight(FontWeight::semibold), &Palette::textPrimary, parent);
}

}  // namespace

// MARK: rows

ProviderRow::ProviderRow(const EditableProvider& provider, QWidget* parent) : QWidget(parent), savedKey_(provider.hasSavedKey) {
  // A row is a snapshot: its badge and texts are set here once and have no refresh of their own.
  // Changes reach the list because rebuildRows() makes new rows.
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(56);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(12);
  row->addWidget(new KeyBadge(provider.hasSavedKey, this));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  title_ = styledLabel(qstr(providerTitle(provider)), Typography::settings16().withWeight(FontWeight::medium),
                       &Palette::textPrimary, this);
  summary_ = styledLabel(qstr(providerSummary(provider)), Typography::settings15(), &Palette::textSecondary, this);
  texts->addWidget(title_);
  texts->addWidget(summary_);
  row->addLayout(texts, 1);
  row->addSpacing(16);
  count_ = styledLabel(qstr(provider.modelCountText()), Typography::settings15(), &Palette::textTertiary, this);
  row->addWidget(count_);
  row->addWidget(symbolLabel("chevron.right", 15, &Palette::textQuaternary, this, FontWeight::semibold));
}

QString ProviderRow::title() const { return title_->text(); }
QString ProviderRow::summary() const { return summary_->text(); }
QString ProviderRow::countText() const { return count_->text(); }

// Fires on release, and just when the left button goes up inside the row, so dragging off the row
// before letting go cancels the click. The handler may lead to this row being replaced, so nothing
// may touch the row's state after the emit.
void ProviderRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

// MARK: provider page

ProviderPage::ProviderPage(ProvidersSettingsModel& model, std::string providerID, QWidget* parent)
    : QWidget(parent), model_(model), id_(std::move(providerID)) {
  // Builds the form once with empty fields; the refresh() at the end fills it, and later refreshes
  // change the same widgets, so focus and cursor survive them.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(sectionTitle("Provider", this));
  auto* card = new GroupedSurface(GroupedSurfaceStyle{14, std::nullopt}, Palette::standard(), this);
  auto* form = new QVBoxLayout(card);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  name_ = fieldRow(form, "Provider Name", card);
  nameProblem_ = problemLabel("nameProblem", form, card);
  form->addWidget(settingsDivider(12, card));
  key_ = fieldRow(form, "API Key", card);
  key_->setEchoMode(QLineEdit::Password);
  key_->setPlaceholderText("sk-\u2026");
  keyProblem_ = problemLabel("keyProblem", form, card);
  form->addWidget(settingsDivider(12, card));
  baseURL_ = fieldRow(form, "Base URL", card);
  baseURL_->setPlaceholderText("https://api.openai.com");
  tintText(baseURL_, &Palette::textSecondary);
  baseURLProblem_ = problemLabel("baseURLProblem", form, card);
  form->addWidget(settingsDivider(12, card));

  modelsRow_ = new QPushButton(card);
  modelsRow_->setFlat(true);
  modelsRow_->setCursor(Qt::PointingHandCursor);
  modelsRow_->setAccessibleName("Models");
  modelsRow_->setMinimumHeight(32);
  auto* modelsLayout = new QHBoxLayout(modelsRow_);
  modelsLayout->setContentsMargins(12, 6, 12, 6);
  modelsLayout->setSpacing(12);
  modelsLayout->addWidget(styledLabel("Models", Typography::settings15(), &Palette::textPrimary, modelsRow_));
  modelsLayout->addStretch(1);
  auto* count = styledLabel("", Typography::settings15(), &Palette::textTertiary, modelsRow_);
  // refresh() finds this label by its object name and uses the result without a null check, so the
  // two strings must stay the same.
  count->setObjectName("modelCount");
  modelsLayout->addWidget(count);
  modelsLayout->addWidget(symbolLabel("chevron.right", 15, &Palette::textQuaternary, modelsRow_, FontWeight::semibold));
  modelsRow_->setMinimumHeight(44);
  form->addWidget(modelsRow_);
  form->addWidget(settingsDivider(12, card));

  auto* actions = new QHBoxLayout();
  actions->setContentsMargins(12, 6, 12, 6);
  actions->setSpacing(6);
  clearKey_ = new QPushButton("Clear Key", card);
  remove_ = new QPushButton("Remove Provider", card);
  for (auto* button : {clearKey_, remove_}) tintText(button, &Palette::danger);
  actions->addWidget(clearKey_);
  actions->addStretch(1);
  actions->addWidget(remove_);
  form->addLayout(actions);
  form->addWidget(settingsDivider(12, card));
  auto* note = styledLabel("API keys are stored in your keyring (Secret Service) and nowhere else. Leave Base URL "
                           "empty for OpenAI's default endpoint.",
                           Typography::settings13(), &Palette::textSecondary, card);
  note->setWordWrap(true);
  note->setContentsMargins(12, 8, 12, 8);
  form->addWidget(note);
  column->addWidget(card);
  column->addStretch(1);

  // textEdited reports typing but not setText(), so refresh() can write into the fields without
  // the text coming back to the model as an edit. Each keystroke reaches the model at once; the
  // page has no save step.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setDisplayName(id_, sstr(t)); });
  connect(key_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setAPIKey(id_, sstr(t)); });
  connect(baseURL_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setBaseURL(id_, sstr(t)); });
  // Once editing ends the fields show the values as stored (trimmed).
  for (auto* field : {name_, key_, baseURL_}) {
    connect(field, &QLineEdit::editingFinished, this, [this, field] {
      // Return ends editing with the focus still in the field. Dropping it first leaves the field
      // idle when refresh() writes the stored text through showTextUnlessEditing.
      field->clearFocus();
      refresh();
    });
  }
  connect(modelsRow_, &QPushButton::clicked, this, [this] { model_.push(ProviderSettingsRoute::models(id_)); });
  connect(clearKey_, &QPushButton::clicked, this, [this] { model_.clearKey(id_); });
  connect(remove_, &QPushButton::clicked, this, [this] { model_.removeProvider(id_); });
  refresh();
}

// Looks the provider up afresh, as a pointer kept from an earlier call could be stale. With no
// provider for the ID it returns early and the widgets keep their last contents.
void ProviderPage::refresh() {
  const auto* provider = model_.provider(id_);
  if (provider == nullptr) return;
  showTextUnlessEditing(name_, provider->configuration.displayName);
  showTextUnlessEditing(key_, provider->apiKey);
  showTextUnlessEditing(baseURL_, provider->configuration.baseURLString);
  showProblem(nameProblem_, displayNameProblem(*provider));
  showProblem(keyProblem_, model_.keySaveProblem(id_));
  showProblem(baseURLProblem_, baseURLProblem(*provider));
  key_->setPlaceholderText(provider->keyStateKnown ? "sk-\u2026" : "Keyring unavailable");
  modelsRow_->findChild<QLabel*>("modelCount")->setText(qstr(provider->modelCountText()));
  // Either a saved key or typed text is enough: with nothing saved and "abc" in the field the
  // button works, with nothing saved and an empty field it is disabled.
  clearKey_->setEnabled(provider->hasSavedKey || !provider->apiKey.empty());
  // The last provider cannot be removed from here: with two the button is enabled, with one it is
  // not.
  remove_->setEnabled(model_.providers().size() != 1);
}

// MARK: models page

ProviderModelsPage::ProviderModelsPage(ProvidersSettingsModel& model, std::string providerID, QWidget* parent)
    : QWidget(parent), model_(model), id_(std::move(providerID)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* enabled = new QVBoxLayout();
  enabled->setSpacing(8);
  enabled->addWidget(sectionTitle("Enabled models", this));
  QVBoxLayout* card = nullptr;
  // groupedCard returns the card and hands its inner layout back through `card`, which is null
  // until this call, so content can be added just after it.
  enabled->addWidget(groupedCard(card, 12, 8, this));
  tokens_ = new ModelTokenField(this);
  card->addWidget(tokens_);
  auto* status = new QHBoxLayout();
  status->setSpacing(8);
  caption_ = styledLabel("", Typography::settings13(), &Palette::textSecondary, this);
  caption_->setWordWrap(true);
  // QLabel has no clicked signal, so the page watches the caption's mouse events in eventFilter().
  caption_->installEventFilter(this);
  status->addWidget(caption_, 1);
  status->addSpacing(12);
  refresh_ = new QToolButton(this);
  refresh_->setAutoRaise(true);
  refresh_->setToolTip("Refresh models");
  refresh_->setAccessibleName("Refresh models");
  AppearanceSource::shared().follow(refresh_, [this](Appearance appearance) {
    refresh_->setIcon(symbolIcon("arrow.clockwise", toQColor(Palette::standard().textSecondary, appearance)));
  });
  status->addWidget(refresh_);
  card->addLayout(status);
  auto* footer = styledLabel("Fetched suggestions can be selected from the Add model field. Custom model IDs remain supported.",
                             Typography::settings13(), &Palette::textTertiary, this);
  footer->setWordWrap(true);
  enabled->addWidget(footer);
  column->addLayout(enabled);

  fetchedSection_ = new QWidget(this);
  auto* fetched = new QVBoxLayout(fetchedSection_);
  fetched->setContentsMargins(0, 0, 0, 0);
  fetched->setSpacing(8);
  fetched->addWidget(sectionTitle("Fetched models", fetchedSection_));
  QVBoxLayout* fetchedCard = nullptr;
  fetched->addWidget(groupedCard(fetchedCard, 12, 8, fetchedSection_));
  filter_ = new FetchedModelsFilterField(fetchedSection_);
  fetchedCard->addWidget(filter_);
  noMatch_ = styledLabel("No fetched models match this filter.", Typography::settings13(), &Palette::textSecondary,
                         fetchedSection_);
  fetchedCard->addWidget(noMatch_);
  // Must hold nothing but checkboxes: modelSwitches() casts each layout item without checking its
  // type, and refresh() calls methods on each item's widget, so a spacer or a label added here
  // would break them.
  switchBox_ = new QWidget(fetchedSection_);
  switchLayout_ = new QVBoxLayout(switchBox_);
  switchLayout_->setContentsMargins(0, 0, 0, 0);
  switchLayout_->setSpacing(6);
  fetchedCard->addWidget(switchBox_);
  column->addWidget(fetchedSection_);
  column->addStretch(1);

  connect(tokens_, &ModelTokenField::modelsEdited, this, [this](const std::string& m) { model_.setModels(id_, m); });
  connect(tokens_, &ModelTokenField::draftEdited, this, [this](const std::string& d) { model_.setModelDraft(id_, d); });
  connect(refresh_, &QToolButton::clicked, this, [this] { model_.refreshModels(id_); });
  // The filter text is set without a provider ID and lives in the model, not in the page;
  // refresh() puts it back into a newly built field.
  connect(filter_, &FetchedModelsFilterField::textEdited, this,
          [this](const std::string& text) { model_.setFetchedModelSearchText(text); });
  refresh();
}

void ProviderModelsPage::keepInPlace(QWidget* anchor, const std::function<void()>& change) {
  QAbstractScrollArea* area = nullptr;
  int levels = 1;
  // Finds the nearest enclosing scroll area and counts the widgets from this page up to the
  // window, the page itself included. In the pane the ancestors are the margin holder, the
  // viewport, the scroll area, the stack and the pane: five if the pane is the window, so `levels`
  // ends at 6.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (area == nullptr) area = qobject_cast<QAbstractScrollArea*>(w);
    ++levels;
  }
  // `change` may make refresh() rebuild the switches and so discard the anchor; the guarded
  // pointer turns null instead of dangling if it is destroyed.
  const QPointer<QWidget> kept(anchor);
  const int before = area != nullptr ? anchor->mapTo(area->viewport(), QPoint()).y() : 0;
  change();
  // A discarded switch is hidden at once but deleted later, so the visibility check catches it
  // while the pointer is still set. With no anchor or no scroll area there is nothing to hold in
  // place.
  if (area == nullptr || kept.isNull() || !kept->isVisible()) return;
  // The rows above take their new heights, and the scroll range its new size, in this turn: each pass
  // lays out one level (requests posted during a pass wait for the next).
  for (int i = 0; i < levels; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Positions are measured in the viewport, so scrolling is included. If the anchor stood at y 200
  // and pills push it to 236, `moved` is 36, and scrolling 36 further brings it back to 200. The
  // scroll bar clamps the value to its range, so near an end the correction can fall short.
  const int moved = kept->mapTo(area->viewport(), QPoint()).y() - before;
  if (moved != 0) area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + moved);
}

// Shared by the click handling, the tint and the cursor, so the caption looks clickable exactly
// when a click on it fetches. It reads the refresh button's enabled state, which must therefore be
// set first.
bool ProviderModelsPage::captionFetches() const { return captionIsPrompt_ && refresh_->isEnabled(); }

// A release counts with the left button and inside the caption, like a normal button click. It is
// then consumed by returning true; other events go on to the default handling.
bool ProviderModelsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == caption_ && event->type() == QEvent::MouseButtonRelease && captionFetches()) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && caption_->rect().contains(mouse->position().toPoint())) {
      model_.refreshModels(id_);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::vector<QCheckBox*> ProviderModelsPage::modelSwitches() const {
  std::vector<QCheckBox*> out;
  for (int i = 0; i < switchLayout_->count(); ++i) out.push_back(static_cast<QCheckBox*>(switchLayout_->itemAt(i)->widget()));
  return out;
}

// Redraws the page from the model and the provider's directory snapshot. The order matters in the
// caption part: captionIsPrompt_ and the button's enabled state come before the tint and cursor
// that depend on them through captionFetches().
void ProviderModelsPage::refresh() {
  const auto* provider = model_.provider(id_);
  if (provider == nullptr) return;
  const auto snapshot = model_.modelDirectory().snapshot(id_);
  tokens_->show(provider->configuration.models, provider->modelDraft, snapshot.models);
  const auto shownCaption = modelsCaption(snapshot, model_.currentTime());
  // With no caption to report, the line becomes the prompt to fetch. captionIsPrompt_ records that
  // case, so a status or error text does not react to clicks.
  const auto caption = shownCaption.value_or(ModelsCaption{"Fetch available models", false});
  captionIsPrompt_ = !shownCaption.has_value();
  caption_->setText(qstr(caption.text));
  refresh_->setEnabled(!model_.isRefreshDisabled(*provider));
  // An error outranks the clickable look; the accent colour marks a prompt that can fetch now, and
  // the rest, including a prompt while refreshing is disabled, stays secondary.
  tintText(caption_, caption.isError ? &Palette::danger : captionFetches() ? &Palette::accent : &Palette::textSecondary);
  caption_->setCursor(captionFetches() ? Qt::PointingHandCursor : Qt::ArrowCursor);

  fetchedSection_->setVisible(!snapshot.models.empty());
  filter_->setText(model_.fetchedModelSearchText());
  const auto shown = model_.filteredModels(snapshot.models);
  // With no fetched models this is also set visible, but the section around it is hidden, so the
  // text appears just when models exist and none is left after filtering.
  noMatch_->setVisible(shown.empty());
  std::vector<std::string> ids;
  for (const auto& m : shown) ids.push_back(m.id);
  // The switches are rebuilt when the list of shown IDs or its order changes. Ticking a model that
  // leaves the list as it was keeps the clicked checkbox alive, which keepInPlace() needs to
  // measure it.
  if (ids != shownSwitches_) {
    shownSwitches_ = ids;
    // takeAt() gives up the layout item but not its widget, so both are disposed of separately.
    // The widget's deletion is deferred because it may be the checkbox whose click is still being
    // handled.
    while (auto* item = switchLayout_->takeAt(0)) {
      item->widget()->hide();
      item->widget()->deleteLater();
      delete item;
    }
    for (const auto& id : ids) {
      auto* toggle = new QCheckBox(qstr(id), switchBox_);
      toggle->setFont(quorvex::font(Typography::settings13()));
      // clicked fires for the user's action but not for setChecked(), so updating the ticks below
      // does not write back to the model. The ID is captured by value, as `ids` is gone when the
      // click comes.
      connect(toggle, &QCheckBox::clicked, this, [this, toggle, id](bool on) {
        // The first model ticked shows the pills above the list, the last unticked hides them: the
        // list stays where it is under the pointer.
        keepInPlace(toggle, [&] { model_.setModel(id_, id, on); });
      });
      switchLayout_->addWidget(toggle);
    }
  }
  // Runs on each refresh, rebuilt or not, so ticks follow models enabled or removed through the
  // token field too. The checkbox text doubles as the model ID and must stay the exact ID.
  for (auto* toggle : modelSwitches()) toggle->setChecked(model_.isModelEnabled(id_, sstr(toggle->text())));
}

// MARK: pane

ProvidersSettingsView::ProvidersSettingsView(ProvidersSettingsModel& model, PrecisionGateCardModel& gate, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Index 0 is the root page, added below, and a routed page sits at index 1 while one is open.
  // refresh() returns to the root by index 0, so the root must be added first.
  stack_ = new QStackedWidget(this);
  outer->addWidget(stack_);

  root_ = new QWidget();
  auto* column = new QVBoxLayout(root_);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  QVBoxLayout* keyringLayout = nullptr;
  keyringCard_ = groupedCard(keyringLayout, 12, 8, root_);
  auto* keyringRow = new QHBoxLayout();
  keyringRow->setSpacing(8);
  keyringRow->addWidget(symbolLabel("exclamationmark.triangle.fill", 15, &Palette::danger, keyringCard_), 0, Qt::AlignTop);
  keyringBanner_ = styledLabel("", Typography::settings13(), &Palette::textPrimary, keyringCard_);
  keyringBanner_->setWordWrap(true);
  keyringRow->addWidget(keyringBanner_, 1);
  keyringLayout->addLayout(keyringRow);
  column->addWidget(keyringCard_);

  listCard_ = new GroupedSurface(GroupedSurfaceStyle{14, std::nullopt}, Palette::standard(), root_);
  listLayout_ = new QVBoxLayout(listCard_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  emptyList_ = styledLabel("No API Providers are configured.", Typography::settings15(), &Palette::textSecondary, listCard_);
  emptyList_->setContentsMargins(12, 12, 12, 12);
  // Stays the first item of the list for the pane's lifetime; rebuildRows() clears from index 1
  // and toggles this label's visibility.
  listLayout_->addWidget(emptyList_);
  column->addWidget(listCard_);

  auto* addRow = new QHBoxLayout();
  addRow->addStretch(1);
  // The design system's bordered button with a chevron; a click opens the menu under it.
  auto* addButton = new BorderedFillButton("Add API Provider\u2026", Palette::standard(), root_);
  addButton->setFont(quorvex::font(Typography::settings13()));
  addButton->setContentsMargins(12, 0, 12, 0);
  addButton->setFixedHeight(28);
  addButton->setSymbol(FillButton::Symbol{"chevron.down", 10, FontWeight::semibold, 6, FillButton::Symbol::Place::trailing});
  addButton->setAccessibleName("Add API Provider\u2026");
  addMenu_ = addButton;
  auto* menu = new QMenu(addMenu_);
  // Each action captures its own copy of the preset, since the loop variable is gone by the time
  // the action is triggered.
  for (const auto& preset : PreconfiguredAPIProvider::allCases()) {
    menu->addAction(qstr(std::string(preset.displayName)), this, [this, preset] { model_.addPreset(preset); });
  }
  menu->addSeparator();
  // Sets a flag in the model instead of opening the sheet here; refresh() opens it when it sees
  // the flag.
  menu->addAction("Other\u2026", this, [this] { model_.setAddingProvider(true); });
  addProviderMenu_ = menu;
  // popup() returns at once, unlike exec(). The menu's corner goes 2 below the button: with the
  // height of 28, at y 30 in the button's coordinates.
  connect(addMenu_, &QAbstractButton::clicked, menu, [this, menu] { menu->popup(addMenu_->mapToGlobal(QPoint(0, addMenu_->height() + 2))); });
  addRow->addWidget(addMenu_);
  column->addLayout(addRow);

  gateCard_ = new ReviewPrecisionGateCard(gate, root_);
  column->addWidget(gateCard_);

  QVBoxLayout* statusLayout = nullptr;
  statusCard_ = groupedCard(statusLayout, 12, 0, root_);
  status_ = styledLabel("", Typography::settings13(), &Palette::textSecondary, statusCard_);
  statusLayout->addWidget(status_);
  column->addWidget(statusCard_);
  column->addStretch(1);
  // The stack receives the scroll area around root_, not root_ itself, so the stack's current
  // widget is not the page; currentPage() answers from page_ and root_ instead.
  stack_->addWidget(scrolling(root_));

  // One signal covers every kind of change, so refresh() works out the whole pane from the model's
  // state and must be harmless to repeat.
  connect(&model_, &ProvidersSettingsModel::changed, this, &ProvidersSettingsView::refresh);
  refresh();
}

QWidget* ProvidersSettingsView::currentPage() const { return page_ ? page_ : root_; }

// Null while the root page, the models page or the empty placeholder is shown, because
// qobject_cast gives null for a null pointer or another type. Callers must check it.
ProviderPage* ProvidersSettingsView::providerPage() const { return qobject_cast<ProviderPage*>(page_); }

ProviderModelsPage* ProvidersSettingsView::modelsPage() const { return qobject_cast<ProviderModelsPage*>(page_); }

// The layout mixes rows with the empty-list label and the dividers, and the cast picks out the
// rows. Three providers give six items (label, row, divider, row, divider, row) and three results
// in list order.
std::vector<ProviderRow*> ProvidersSettingsView::rows() const {
  std::vector<ProviderRow*> out;
  for (int i = 0; i < listLayout_->count(); ++i) {
    if (auto* row = qobject_cast<ProviderRow*>(listLayout_->itemAt(i)->widget())) out.push_back(row);
  }
  return out;
}

void ProvidersSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored; those do not reload the providers.
  if (!event->spontaneous()) model_.loadProviders();
}

// Replaces the rows and dividers on each refresh instead of comparing them, so a ProviderRow
// pointer obtained earlier must not be kept across a model change.
void ProvidersSettingsView::rebuildRows() {
  while (listLayout_->count() > 1) {
    auto* item = listLayout_->takeAt(1);
    // A row may be the sender of the click that led here.
    item->widget()->hide();
    item->widget()->deleteLater();
    delete item;
  }
  const auto& providers = model_.providers();
  emptyList_->setVisible(providers.empty());
  for (std::size_t i = 0; i < providers.size(); ++i) {
    auto* row = new ProviderRow(providers[i], listCard_);
    // Copied for the callback: the click comes after this loop, when the model's list may have
    // changed and a reference into it could dangle.
    const std::string id = providers[i].configuration.id;
    connect(row, &ProviderRow::clicked, this, [this, id] { model_.push(ProviderSettingsRoute::provider(id)); });
    listLayout_->addWidget(row);
    // Dividers go between rows, so the last row gets none. 56 equals a row's left margin of 12,
    // its badge of 32 and its spacing of 12, the point where the row's texts begin.
    if (i + 1 < providers.size()) listLayout_->addWidget(settingsDivider(56, listCard_));
  }
}

void ProvidersSettingsView::refresh() {
  keyringCard_->setVisible(model_.keyringProblem().has_value());
  keyringBanner_->setText(qstr(model_.keyringProblem().value_or("")));
  rebuildRows();
  statusCard_->setVisible(model_.statusMessage().has_value());
  status_->setText(qstr(model_.statusMessage().value_or("")));

  // The page of the last route; a route whose provider is gone shows an empty page.
  const auto& path = model_.navigationPath();
  // An empty path leaves the route unset, which stands for the root page. Comparing it with
  // pageRoute_ keeps the current page while the route stays the same, so typing in a field does
  // not destroy that field.
  std::optional<ProviderSettingsRoute> route;
  if (!path.empty()) route = path.back();
  if (route != pageRoute_) {
    // page_ lives inside pageScroll_ and is deleted with it, so both pointers are cleared
    // together. The deletion is deferred because a button on the old page may have started this
    // refresh.
    if (pageScroll_) {
      stack_->removeWidget(pageScroll_);
      pageScroll_->deleteLater();
      pageScroll_ = nullptr;
      page_ = nullptr;
    }
    pageRoute_ = route;
    if (route) {
      QWidget* content = nullptr;
      if (model_.provider(route->providerID) == nullptr) {
        content = new QWidget();
      } else if (route->kind == ProviderSettingsRoute::Kind::provider) {
        content = new ProviderPage(model_, route->providerID);
      } else {
        content = new ProviderModelsPage(model_, route->providerID);
      }
      // The holder supplies the margin of 20 around the page, matching the root page, so the pages
      // themselves can use zero margins.
      auto* holder = new QWidget();
      auto* layout = new QVBoxLayout(holder);
      layout->setContentsMargins(20, 20, 20, 20);
      layout->addWidget(content);
      page_ = content;
      pageScroll_ = scrolling(holder);
      stack_->addWidget(pageScroll_);
      // The old page has left the stack by now, so the new one is last, at index 1.
      stack_->setCurrentIndex(stack_->count() - 1);
    } else {
      stack_->setCurrentIndex(0);
    }
  }
  // At most one of these two finds its page; on the root page and on the empty placeholder neither
  // does.
  if (auto* page = providerPage()) page->refresh();
  if (auto* page = modelsPage()) page->refresh();

  // The sheet follows the model's flag. It deletes itself on closing, which resets the QPointer,
  // so `!sheet_` stops repeated refreshes from opening a second one and lets a later request open
  // a new one.
  if (model_.isAddingProvider() && !sheet_) {
    sheet_ = new AddProviderSheet([this](const AddProviderDraft& draft) { (void)model_.addProvider(draft); }, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Cancelling has to clear the flag, or the next refresh would open the sheet again. Submitting
    // does not close it from here: it closes through accept() below once the flag is off.
    connect(sheet_, &QDialog::rejected, this, [this] { model_.setAddingProvider(false); });
    sheet_->open();
  } else if (!model_.isAddingProvider() && sheet_) {
    sheet_->accept();
  }

  // One alert is open at a time, guarded by its QPointer. open() does not block, so refresh()
  // returns while it is up; finished fires however it is closed and clears the message, without
  // which a later refresh would show the same alert again.
  if (model_.errorMessage() && !alert_) {
    alert_ = new QMessageBox(QMessageBox::Warning, "Settings", qstr(*model_.errorMessage()), QMessageBox::Ok, this);
    showAsPlainText(*alert_);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert_, &QMessageBox::finished, this, [this] { model_.clearErrorMessage(); });
    alert_->open();
  }
}

}  // namespace quorvex
