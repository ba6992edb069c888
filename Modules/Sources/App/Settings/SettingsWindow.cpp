/*
 * Builds the settings window: a sidebar of destinations beside a scrolling detail column with
 * Back, Forward, a title, a save problem line and one pane. Clicks go to the navigation model,
 * whose changed signal runs sync(); sync() copies the model's state into the widgets and calls
 * rebuildPane() when the destination differs. Views refer to models owned by the window, so a view
 * is destroyed before its model, both on a pane change and in the destructor.
 */
#include "App/Settings/SettingsWindow.h"

#include "App/Composition/AppDependencies.h"
#include "App/Composition/ExternalAgentsComposition.h"
#include "App/Windows/WindowChrome.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemTokens/Metrics.h"
#include "FeaturesAgentReview/ExternalAgentsSettingsModel.h"
#include "FeaturesAgentReview/ExternalAgentsSettingsView.h"
#include "FeaturesSettings/DeveloperSettingsModel.h"
#include "FeaturesSettings/DeveloperSettingsView.h"
#include "FeaturesSettings/DiagnosticsSettingsView.h"
#include "FeaturesSettings/PrecisionGateCardModel.h"
#include "FeaturesSettings/ProvidersSettingsView.h"
#include "FeaturesSettings/UpdatesSettingsModel.h"
#include "FeaturesSettings/UpdatesSettingsView.h"
#include "FeaturesSettingsMCP/MCPScopeViewModel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvex {
namespace {

/// The canvas-coloured column behind the detail.
class CanvasWidget : public QWidget {
 public:
  explicit CanvasWidget(bool separator, QWidget* parent) : QWidget(parent), separator_(separator) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ink(Palette::standard().canvas));
    if (separator_) painter.fillRect(QRect(SettingsWindow::sidebarWidth - 1, 0, 1, height()), ink(Palette::standard().border));
  }

 private:
  bool separator_;
};

/// One half of the history capsule.
class HistoryButton : public QAbstractButton {
 public:
  // Keeps the pointer, not a copy, so symbol must outlive the button; the callers pass string
  // literals.
  HistoryButton(const QString& label, const char* symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
    setFixedSize(38, 38);
    setAccessibleName(label);
    setToolTip(label);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = symbolSide(17);
    paintSymbol(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), symbol_,
                ink(isEnabled() ? Palette::standard().textPrimary : Palette::standard().textQuaternary),
                FontWeight::medium);
  }

 private:
  const char* symbol_;
};

// Width 77 is two 38-pixel buttons and a 1-pixel divider at x = 38, which is why Forward is moved
// to x = 39.
class HistoryCapsule : public QWidget {
 public:
  explicit HistoryCapsule(QWidget* parent) : QWidget(parent) { setFixedSize(77, 38); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Palette& palette = Palette::standard();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // The half-pixel inset centres the 1-pixel pen on whole pixels for a sharp edge. The shape is
    // then 76 by 37, and 18.5, half its height, makes the ends round.
    capsule.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18.5, 18.5);
    painter.fillPath(capsule, ink(palette.cardBackground));
    QColor border = ink(palette.border);
    border.setAlphaF(border.alphaF() * 0.55);
    painter.setPen(QPen(border, 1));
    painter.drawPath(capsule);
    painter.fillRect(QRectF(38, 7, 1, 24), ink(palette.border));
  }
};

void openURL(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace

SettingsSidebarButton::SettingsSidebarButton(SettingsDestination destination, QWidget* parent)
    : QAbstractButton(parent), destination_(destination) {
  setText(QString::fromUtf8(destinationInfo(destination).title));
  setAccessibleName(text());
  setMinimumHeight(32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsSidebarButton::setSelected(bool selected) {
  // sync() calls this for every button on each change; the check limits repainting to the buttons
  // whose state differs.
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void SettingsSidebarButton::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (selected_) {
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(background, ink(palette.tint));
  }
  const QColor colour = ink(selected_ ? palette.selectionInk : palette.textPrimary);
  const double side = symbolSide(15);
  // The symbol is centred in a 22-wide box that starts at 12, so labels line up whatever the
  // symbol's size.
  paintSymbol(painter, QRectF(12 + (22 - side) / 2, (height() - side) / 2, side, side),
              destinationInfo(destination_).symbol, colour, FontWeight::semibold);
  painter.setFont(quorvex::font(Typography::settings15().withWeight(selected_ ? FontWeight::semibold : FontWeight::regular)));
  painter.setPen(colour);
  // Text starts at 42 and stops 12 short of the right edge: in a button 200 wide, 42 + 146 = 188.
  painter.drawText(QRectF(12 + 22 + 8, 0, width() - 54, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

SettingsWindow::SettingsWindow(AppDependencies& dependencies, MainQueue& mainQueue, Services services, QWidget* parent)
    : QMainWindow(parent), dependencies_(dependencies), mainQueue_(mainQueue), services_(std::move(services)) {
  setWindowTitle(QStringLiteral("Quorvex Settings"));
  setMinimumSize(780, 520);
  resize(920, 640);

  // Models are made before widgets: navigation_ refers to *providers_, and the sidebar loop below
  // asks navigation_ which buttons to make.
  providers_ = std::make_unique<ProvidersSettingsModel>(dependencies.bundleID, dependencies.keychain,
                                                        dependencies.modelFetcher, *dependencies.settings, mainQueue);
  gate_ = std::make_unique<PrecisionGateCardModel>(*dependencies.settings);
  serverSwitch_ = std::make_unique<MCPServerSwitch>(*dependencies.settings);
  // The MCP entry is offered only with a scope, which lets rebuildPane() dereference mcpScope
  // without checking it.
  navigation_ = std::make_unique<SettingsNavigationModel>(services_.mcpScope != nullptr, *providers_);

  auto* root = new CanvasWidget(true, this);
  auto* columns = new QHBoxLayout(root);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);

  auto* sidebar = new QWidget(root);
  sidebar->setFixedWidth(sidebarWidth);
  auto* sidebarLayout = new QVBoxLayout(sidebar);
  sidebarLayout->setContentsMargins(16, 40, 16, 16);
  sidebarLayout->setSpacing(8);
  for (const auto destination : navigation_->sidebarDestinations()) {
    auto* button = new SettingsSidebarButton(destination, sidebar);
    connect(button, &QAbstractButton::clicked, this, [this, destination] { navigation_->select(destination); });
    sidebarLayout->addWidget(button);
    buttons_.push_back(button);
  }
  sidebarLayout->addStretch(1);
  columns->addWidget(sidebar);

  auto* scroll = new QScrollArea(root);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setMinimumWidth(450);
  auto* detail = new CanvasWidget(false, scroll);
  auto* detailLayout = new QVBoxLayout(detail);
  detailLayout->setContentsMargins(48, 40, 48, 24);
  detailLayout->setSpacing(24);
  auto* header = new QWidget(detail);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(16);
  auto* capsule = new HistoryCapsule(header);
  back_ = new HistoryButton(QStringLiteral("Back"), "chevron.left", capsule);
  forward_ = new HistoryButton(QStringLiteral("Forward"), "chevron.right", capsule);
  forward_->move(39, 0);
  connect(back_, &QAbstractButton::clicked, this, [this] { navigation_->navigateBack(); });
  connect(forward_, &QAbstractButton::clicked, this, [this] { navigation_->navigateForward(); });
  title_ = plainLabel({}, header);
  title_->setFont(quorvex::font(Typography::size22().withWeight(FontWeight::semibold)));
  headerRow->addWidget(capsule);
  headerRow->addWidget(title_, 1);
  detailLayout->addWidget(header);
  saveProblem_ = plainLabel({}, detail);
  saveProblem_->setObjectName(QStringLiteral("saveProblem"));
  saveProblem_->setWordWrap(true);
  saveProblem_->setFont(quorvex::font(Typography::settings13()));
  saveProblem_->hide();
  detailLayout->addWidget(saveProblem_);
  // A fixed place in the layout: rebuildPane() swaps the widget inside it and leaves the header
  // alone.
  paneHolder_ = new QWidget(detail);
  auto* paneLayout = new QVBoxLayout(paneHolder_);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->addWidget(paneHolder_, 1);
  scroll->setWidget(detail);
  columns->addWidget(scroll, 1);
  setCentralWidget(root);

  connect(navigation_.get(), &SettingsNavigationModel::changed, this, [this] { sync(); });
  AppearanceSource::shared().follow(this, [this](Appearance) { restyle(); });
  // Told on the store's writer thread; shown on the main thread.
  saveProblemObservation_ = dependencies.settings->observeWriteProblem([this, alive = std::weak_ptr<bool>(alive_),
                                                                        queue = &mainQueue] {
    // The weak pointer is tested when the posted task runs, so a task still queued when the window
    // is destroyed does nothing and does not touch this.
    queue->post([this, alive] {
      if (alive.lock()) showSaveProblem();
    });
  });
  // Observing starts before this first read, so a problem recorded between the two is not missed,
  // and one that already exists is shown at once.
  showSaveProblem();
  sync();
}

// The order matters. Observation ends first, then alive_ expires so that queued tasks do nothing.
// takeCentralWidget() hands over ownership, and deleting the result destroys the pane while its
// model still exists; left to the base class, the widgets would go only after the models they
// refer to.
SettingsWindow::~SettingsWindow() {
  saveProblemObservation_.reset();
  alive_.reset();
  delete takeCentralWidget();
  paneModel_.reset();
}

// Each label's palette is copied and one role changed, so its other colours stay as they were. The
// ink is stored in the palette, so it has to be set again when the appearance changes.
void SettingsWindow::restyle() {
  QPalette colours = title_->palette();
  colours.setColor(QPalette::WindowText, ink(Palette::standard().textPrimary));
  title_->setPalette(colours);
  QPalette danger = saveProblem_->palette();
  danger.setColor(QPalette::WindowText, ink(Palette::standard().danger));
  saveProblem_->setPalette(danger);
  update();
}

void SettingsWindow::showSaveProblem() {
  const auto problem = dependencies_.settings->writeProblem();
  // No problem means an empty text and a hidden label, so an old message disappears once the store
  // reports none.
  saveProblem_->setText(problem ? QString::fromStdString(*problem) : QString());
  saveProblem_->setVisible(problem.has_value());
}

bool SettingsWindow::finishPendingSaves(std::chrono::steady_clock::duration limit) {
  return providers_->finishPendingSaves(limit);
}

void SettingsWindow::sync() {
  const SettingsDestination shown = navigation_->selectedDestination();
  for (auto* button : buttons_) button->setSelected(button->destination() == shown);
  back_->setEnabled(navigation_->canNavigateBack());
  forward_->setEnabled(navigation_->canNavigateForward());
  title_->setText(QString::fromStdString(navigation_->detailTitle()));
  restyle();
  // The changed signal also fires while a provider's name is typed; rebuilding only for a new
  // destination keeps the view being edited, with its focus and input.
  if (shownPane_ != shown) rebuildPane();
}

void SettingsWindow::rebuildPane() {
  const SettingsDestination shown = navigation_->selectedDestination();
  shownPane_ = shown;
  // The old view goes before the model it refers to. pane_ is cleared because a case below may
  // leave without making a view.
  delete pane_;
  pane_ = nullptr;
  paneModel_.reset();
  switch (shown) {
    case SettingsDestination::providers:
      // providers_ and gate_ belong to the window, so paneModel_ stays empty here and their state
      // outlasts the view.
      pane_ = new ProvidersSettingsView(*providers_, *gate_, paneHolder_);
      break;
    case SettingsDestination::externalAgents: {
      auto model = ExternalAgentsComposition::makeExternalAgentsSettingsModel(dependencies_.bundleID,
                                                                              dependencies_.settings, mainQueue_);
      model->refresh();
      pane_ = new ExternalAgentsSettingsView(*model, paneHolder_);
      // Moving the pointer leaves the model at the same address, so the reference the view was
      // given stays valid.
      paneModel_ = std::move(model);
      break;
    }
    case SettingsDestination::mcp:
      pane_ = new MCPSettingsView(*services_.mcpScope, *serverSwitch_, repoChoices_, paneHolder_);
      break;
    case SettingsDestination::diagnostics: {
      auto model = std::make_unique<DiagnosticsSettingsModel>(services_.exportDiagnostics, services_.revealExport,
                                                              mainQueue_);
      pane_ = new DiagnosticsSettingsView(*model, paneHolder_);
      paneModel_ = std::move(model);
      break;
    }
    case SettingsDestination::updates: {
      // Without an update service the pane stays empty: pane_ is still null, and the line after
      // the switch adds nothing.
      if (!services_.updates) break;
      auto model = std::make_unique<UpdatesSettingsModel>(*services_.updates, services_.appVersion);
      pane_ = new UpdatesSettingsView(*model, &openURL, paneHolder_);
      paneModel_ = std::move(model);
      break;
    }
    case SettingsDestination::developer: {
      auto model = std::make_unique<DeveloperSettingsModel>(*dependencies_.settings, [settings = dependencies_.settings] {
        settings->remove("reviewers.defaultSelection");
      });
      pane_ = new DeveloperSettingsView(*model, paneHolder_);
      paneModel_ = std::move(model);
      break;
    }
  }
  if (pane_) paneHolder_->layout()->addWidget(pane_);
}

void SettingsWindow::setMCPRepoChoices(std::vector<MCPRepoChoice> choices) {
  if (choices == repoChoices_) return;
  repoChoices_ = std::move(choices);
  // The MCP view receives the choices when it is built, so an open one is rebuilt; otherwise the
  // new list waits for the next visit.
  if (shownPane_ == SettingsDestination::mcp) rebuildPane();
}

void SettingsWindow::bringToFront() {
  // Clears only the minimized bit, so a maximized window comes back maximized.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

}  // namespace quorvex
