/*
 * Builds the settings pane and keeps its widgets in step with two sources, the scope model and the
 * stored server flag. A click writes to one of them and leaves the other widgets alone; the
 * sources' changed signals then lead to refresh, which sets the whole pane again from their
 * current values. Showing the pane starts the model's observation and hiding it stops it. The
 * helpers at the top build the notes, dividers, switches and titled cards that the constructor
 * stacks.
 */
#include "FeaturesSettingsMCP/MCPSettingsView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Switches.h"
#include "DesignSystemComponents/Symbols.h"
#include "FeaturesSettingsMCP/MCPClientGuide.h"

#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// The role is a pointer to a Palette member rather than a colour, so the callback can resolve it
// again for each appearance it is given.
QLabel* note(const QString& text, DynamicColor Palette::*role, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setFont(quorvex::font(Typography::settings13()));
  label->setWordWrap(true);
  AppearanceSource::shared().follow(label, [label, role](Appearance appearance) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(Palette::standard().*role, appearance));
    label->setPalette(palette);
  });
  return label;
}

class Hairline : public QWidget {
 public:
  explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The colour is looked up at each paint, so no stored copy can go out of date.
    QPainter(this).fillRect(rect(), toQColor(Palette::standard().border, AppearanceSource::shared().appearance()));
  }
};

QAbstractButton* toggle(const QString& title, QWidget* parent) {
  return new LabeledSwitch(title, Typography::settings15(), parent);
}

/// A section: its title over a grouped card; returns the card's layout.
QVBoxLayout* section(QVBoxLayout* into, const QString& title, QWidget* parent, QWidget** holder = nullptr) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* heading = plainLabel(title, box);
  heading->setFont(quorvex::font(Typography::settings16().withWeight(FontWeight::semibold)));
  column->addWidget(heading);
  auto* card = new GroupedSurface(GroupedSurfaceStyle{14, std::nullopt}, Palette::standard(), box);
  auto* content = new QVBoxLayout(card);
  content->setContentsMargins(12, 12, 12, 12);
  content->setSpacing(8);
  column->addWidget(card);
  into->addWidget(box);
  // The holder is the outer box with heading and card together, so a caller that hides it leaves
  // no lone title behind.
  if (holder) *holder = box;
  return content;
}

}  // namespace

MCPServerSwitch::MCPServerSwitch(SettingsStore& settings, QObject* parent) : QObject(parent), settings_(settings) {
  observation_ = settings_.observe(key, [this] { emit changed(); });
}

bool MCPServerSwitch::isEnabled() const { return settings_.boolValue(key).value_or(false); }

// Emits nothing itself: changed comes from the settings observation made in the constructor.
void MCPServerSwitch::setEnabled(bool enabled) { settings_.setBool(key, enabled); }

// Keeps references to the model and the switch, so both must outlive the view. The repository
// choices are fixed here; later changes affect which are checked and shown, not which exist.
MCPSettingsView::MCPSettingsView(MCPScopeViewModel& model, MCPServerSwitch& serverSwitch,
                                 std::vector<MCPRepoChoice> repoChoices, QWidget* parent)
    : QWidget(parent), model_(model), serverSwitch_(serverSwitch), choices_(std::move(repoChoices)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  auto* server = section(column, "Server", this);
  serverToggle_ = toggle("Enable MCP server", this);
  server->addWidget(serverToggle_);
  server->addWidget(new Hairline(this));
  auto* docs = new BorderedFillButton("Connect your MCP client", Palette::standard(), this);
  docs->setFont(quorvex::font(Typography::size13()));
  docs->setSymbol(FillButton::Symbol{"arrow.up.right.square", 11, FontWeight::medium, 5, FillButton::Symbol::Place::leading});
  docs->setContentsMargins(10, 4, 10, 4);
  docs_ = docs;
  server->addWidget(docs_, 0, Qt::AlignLeft);

  auto* allowed = section(column, "Allowed repos", this, &allowed_);
  allowAll_ = toggle("Allow all repos", this);
  allowed->addWidget(allowAll_);
  scopeDivider_ = new Hairline(this);
  allowed->addWidget(scopeDivider_);
  scopeNote_ = note("", &Palette::textSecondary, this);
  allowed->addWidget(scopeNote_);
  for (const auto& choice : choices_) {
    auto* line = new Hairline(this);
    auto* repo = toggle(QString::fromStdString(choice.label), this);
    allowed->addWidget(line);
    allowed->addWidget(repo);
    // Line and toggle are pushed together for each choice, so index i means the same repository in
    // choices_, repoRows_ and repoToggles_; refresh relies on this.
    repoRows_.push_back(line);
    repoToggles_.push_back(repo);
    connect(repo, &QAbstractButton::clicked, this, [this, id = choice.id](bool on) { model_.setRepoAllowed(id, on); });
  }
  allowed->addWidget(note("MCP clients can only access repos you allow here. Identity isn't verified \u2014 any local "
                          "process that can open the socket is treated as authorized within these repo limits.",
                          &Palette::textTertiary, this));
  column->addStretch(1);

  // The switches are wired to clicked, which Qt does not emit for setChecked. With toggled,
  // refresh setting a switch would write the value back and save again.
  connect(serverToggle_, &QAbstractButton::clicked, this, [this](bool on) { serverSwitch_.setEnabled(on); });
  connect(allowAll_, &QAbstractButton::clicked, this, [this](bool on) { model_.setAllowAll(on); });
  connect(docs_, &QAbstractButton::clicked, this, [this] { showMCPClientGuide(this); });
  connect(&model_, &MCPScopeViewModel::changed, this, &MCPSettingsView::refresh);
  connect(&serverSwitch_, &MCPServerSwitch::changed, this, &MCPSettingsView::refresh);
  // Gives the widgets their first state, as the signals report later changes only. It must follow
  // the building above because it uses every widget stored there.
  refresh();
}

void MCPSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for example when the window is minimised or
  // restored. They are skipped here and in hideEvent, so observation follows the pane being shown
  // or hidden within the application.
  if (!event->spontaneous()) model_.startObserving();
}

void MCPSettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) model_.stopObserving();
}

// Sets everything from the current values instead of applying a difference, so it can run any
// number of times and in any order of signals.
void MCPSettingsView::refresh() {
  serverToggle_->setChecked(serverSwitch_.isEnabled());
  allowed_->setVisible(serverSwitch_.isEnabled());
  allowAll_->setChecked(model_.isAllowAll());
  // With three choices and an allow-list, the three rows show and the note is hidden. With all
  // repos allowed, or with no choices, the rows are hidden and the note takes their place.
  const bool rows = !model_.isAllowAll() && !choices_.empty();
  if (model_.isAllowAll()) {
    scopeNote_->setText("Any process connected to the MCP socket can read and review every repo in your Quorvex library.");
  } else {
    // Also set when rows are shown, but the note is hidden then, so it is read only when there are
    // no choices.
    scopeNote_->setText("No repos available. Open a repo in Quorvex to make it grantable.");
  }
  // Each repository row brings its own line above it, so this divider is needed just when the note
  // stands there instead.
  scopeDivider_->setVisible(!rows);
  scopeNote_->setVisible(!rows);
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    repoRows_[i]->setVisible(rows);
    repoToggles_[i]->setVisible(rows);
    repoToggles_[i]->setChecked(model_.isRepoAllowed(choices_[i].id));
  }
  // alert_ is a QPointer that turns null once the box is deleted, so refreshes while a box is open
  // do not stack a second one.
  if (model_.errorMessage() && !alert_) {
    alert_ = new QMessageBox(QMessageBox::Warning, "MCP", QString::fromStdString(*model_.errorMessage()), QMessageBox::Ok, this);
    showAsPlainText(*alert_);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // The model keeps its error until cleared; without this, the next refresh after the box is
    // gone would show the same error again.
    connect(alert_, &QMessageBox::finished, this, [this] { model_.clearError(); });
    alert_->open();
  }
}

}  // namespace quorvex
