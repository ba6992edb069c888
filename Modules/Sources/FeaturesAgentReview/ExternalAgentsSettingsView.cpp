/*
 * Builds the agents pane and its add sheet as widgets over the settings model, which stays the
 * source of what is shown. User actions go to the model; its changed signal requests a refresh,
 * and rebuildList draws every row anew from the model's current values instead of patching
 * widgets. Answers to add and remove may come after the sheet or pane is gone, so their callbacks
 * hold a QPointer and test it first. The dialogs are opened without blocking, so their results
 * arrive through signals.
 */
#include "FeaturesAgentReview/ExternalAgentsSettingsView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Switches.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemComponents/PlainText.h"
#include "FeaturesAgentReview/AgentReviewRun.h"
#include "FeaturesAgentReview/AgentViewParts.h"
#include "FeaturesAgentReview/ExternalAgentsSettingsModel.h"
#include "FeaturesAgentReview/ExternalAgentsSettingsPresentation.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvex {

namespace {

using Role = Palette::Role;

// The length is passed along because a string_view need not end in a null character.
QString settingsText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The ink becomes a concrete colour only for the appearance the callback receives, so the icon is
// made inside the callback rather than once up front. The button is captured as a raw pointer, so
// the callback may run only while the button lives.
void followIcon(QAbstractButton* button, std::string symbol, Role ink) {
  AppearanceSource::shared().follow(button, [button, symbol = std::move(symbol), ink](Appearance appearance) {
    button->setIcon(symbolIcon(symbol, toQColor(Palette::standard().color(ink), appearance)));
  });
}

// A bordered button of the pane's footer, its symbol before the title.
FillButton* footerButton(const QString& title, const char* symbol) {
  auto* button = new BorderedFillButton(title);
  button->setFont(quorvex::font(Typography::size13()));
  button->setSymbol(FillButton::Symbol{symbol, 11, FontWeight::medium, 5, FillButton::Symbol::Place::leading});
  button->setContentsMargins(10, 4, 10, 4);
  return button;
}

}  // namespace

// MARK: - Add sheet

AddExternalAgentSheet::AddExternalAgentSheet(ExternalAgentsSettingsModel& model, QWidget* parent)
    : QDialog(parent), model_(&model) {
  setObjectName(QStringLiteral("addExternalAgentSheet"));
  setWindowTitle(tr("Add External Agent"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(makeLabel(tr("Add External Agent"), Typography::settings16().withWeight(FontWeight::semibold),
                              Role::textPrimary));

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // Builds one labelled row and ties its edits to the Add button. The slot reads name_, command_
  // and add_, which are not assigned yet at this point, so no text may be set on a field until the
  // constructor has created add_; a placeholder does not emit textChanged.
  const auto field = [&](const QString& label, const QString& placeholder, const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    form->addRow(label, edit);
    connect(edit, &QLineEdit::textChanged, this, &AddExternalAgentSheet::updateAddButton);
    return edit;
  };
  name_ = field(tr("Name"), QStringLiteral("My Local Agent"), "agentNameField");
  command_ = field(tr("Command"), QStringLiteral("/usr/local/bin/my-acp-agent"), "agentCommandField");
  arguments_ = field(tr("Arguments"), QStringLiteral("--acp"), "agentArgumentsField");
  column->addLayout(form);

  QLabel* help = makeLabel(tr("Command is resolved against your PATH. Arguments are separated by spaces. The agent "
                              "must speak the Agent Client Protocol over stdio."),
                           Typography::settings13(), Role::textSecondary);
  help->setWordWrap(true);
  column->addWidget(help);

  error_ = makeLabel(QString(), Typography::settings13(), Role::danger);
  error_->setObjectName(QStringLiteral("addAgentError"));
  error_->setWordWrap(true);
  // Hidden until a refusal, so the empty label takes no room in the column; shownError also relies
  // on this flag.
  error_->hide();
  column->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* cancel = makeCancelButton(this, "addAgentCancel");
  add_ = new QPushButton(tr("Add"));
  add_->setObjectName(QStringLiteral("addAgentConfirm"));
  // Return in a field presses this button, and does nothing while it is disabled.
  add_->setDefault(true);
  connect(add_, &QPushButton::clicked, this, &AddExternalAgentSheet::submit);
  buttons->addWidget(cancel);
  buttons->addWidget(add_);
  column->addLayout(buttons);
  // Both required fields start empty, so this leaves Add disabled until name and command are
  // filled.
  updateAddButton();
}

// isHidden reports whether the label itself was hidden; isVisible would also be false whenever the
// sheet is not on screen.
QString AddExternalAgentSheet::shownError() const { return error_->isHidden() ? QString() : error_->text(); }

void AddExternalAgentSheet::updateAddButton() {
  add_->setEnabled(canSubmitAgent(name_->text().toStdString(), command_->text().toStdString(), isSaving_));
}

// Sends the typed values to the model and keeps the sheet open until the answer: success closes
// it, an error is shown in place. Name and command go untrimmed; only the arguments are split.
void AddExternalAgentSheet::submit() {
  if (!add_->isEnabled() || !model_) return;
  const std::vector<std::string> arguments = splitAgentArguments(arguments_->text().toStdString());
  // Set before the call because the model may complete at once, without an add flow for example;
  // setting it afterwards would overwrite the callback's reset and leave Add disabled. Disabling
  // the button also stops a second submit while the first is running.
  isSaving_ = true;
  updateAddButton();
  // The sheet can be cancelled and deleted while the add is still running; the pointer then turns
  // null and the answer is ignored.
  QPointer<AddExternalAgentSheet> self(this);
  model_->addAgent(name_->text().toStdString(), command_->text().toStdString(), arguments,
                   [self](std::exception_ptr error) {
                     if (!self) return;
                     self->isSaving_ = false;
                     self->updateAddButton();
                     if (error) {
                       // Refused: the fields stay for another try.
                       self->error_->setText(QString::fromStdString(quorvex::errorText(error)));
                       self->error_->show();
                       // The message wraps over a varying number of lines in a sheet of fixed
                       // width, so the height has to be worked out again.
                       self->adjustSize();
                       return;
                     }
                     // Accepting emits finished, which openAddSheet has tied to the sheet's
                     // deletion.
                     self->accept();
                   });
}

// MARK: - Pane

ExternalAgentsSettingsView::ExternalAgentsSettingsView(ExternalAgentsSettingsModel& model, QWidget* parent)
    : QWidget(parent), model_(&model) {
  setObjectName(QStringLiteral("externalAgentsSettings"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  QLabel* intro = makeLabel(tr("During a review, an agent may choose to use its own skills and tools (the commands, MCP "
                               "servers, and other capabilities configured in its CLI), in addition to the files Quorvex "
                               "shares with it."),
                            Typography::size14(), Role::textSecondary);
  intro->setWordWrap(true);
  column->addWidget(intro);

  auto* agents = new QVBoxLayout;
  agents->setSpacing(8);
  agents->addWidget(makeLabel(tr("Agents"), Typography::settings16().withWeight(FontWeight::semibold), Role::textPrimary));
  fileProblem_ = makeLabel(QString(), Typography::settings13(), Role::danger);
  fileProblem_->setObjectName(QStringLiteral("agentsFileProblem"));
  fileProblem_->setWordWrap(true);
  fileProblem_->hide();
  agents->addWidget(fileProblem_);
  // A lasting place for the list: rebuildList swaps the surface inside this layout, so the rest of
  // the column never has to be rearranged.
  listHost_ = new QVBoxLayout;
  listHost_->setContentsMargins(0, 0, 0, 0);
  agents->addLayout(listHost_);
  column->addLayout(agents);

  auto* footer = new QHBoxLayout;
  footer->setSpacing(6);
  footer->addStretch(1);
  auto* refresh = footerButton(tr("Refresh"), "arrow.clockwise");
  refresh->setObjectName(QStringLiteral("agentsRefresh"));
  // Goes through model_ and tests it, rather than capturing the constructor's reference, which
  // says nothing about whether the model still exists.
  connect(refresh, &QAbstractButton::clicked, this, [this] {
    if (model_) model_->refresh();
  });
  footer->addWidget(refresh);
  // Asked once, while the pane is built: without an add flow the button does not exist at all,
  // rather than being disabled.
  if (model.canAddAgents()) {
    auto* add = footerButton(tr("Add Agent\u2026"), "plus");
    add->setObjectName(QStringLiteral("agentsAdd"));
    connect(add, &QAbstractButton::clicked, this, &ExternalAgentsSettingsView::openAddSheet);
    footer->addWidget(add);
  }
  column->addLayout(footer);
  column->addStretch(1);

  connect(&model, &ExternalAgentsSettingsModel::changed, this, [this] { refresh_.request(); });
  // Called directly so that the list is filled before the model first reports a change.
  rebuildList();
}

// Each showing probes the agents again, so a tool installed or signed in to while the pane was
// hidden is picked up without pressing Refresh.
void ExternalAgentsSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (model_) model_->refresh();
}

void ExternalAgentsSettingsView::openAddSheet() {
  // A sheet still held in addSheet_ blocks a second one.
  if (!model_ || !model_->canAddAgents() || addSheet_) return;
  addSheet_ = new AddExternalAgentSheet(*model_, this);
  // finished comes after accepting as well as cancelling. Deletion is deferred because the sheet
  // is still running its own code when it emits the signal.
  connect(addSheet_, &QDialog::finished, addSheet_, &QObject::deleteLater);
  addSheet_->open();
}

// Asks before removing, and starts the removal only from the Remove button's click. A failure
// opens a second box; success needs nothing here, since the list follows the model's changed
// signal.
void ExternalAgentsSettingsView::confirmRemoval(const std::string& reviewerId) {
  if (!model_) return;
  // The id stands in for the name when the model no longer lists the agent.
  QString name = settingsText(reviewerId);
  for (const auto& descriptor : model_->descriptors()) {
    if (descriptor.reviewerId.rawValue == reviewerId) name = settingsText(descriptor.displayName);
  }
  auto* confirm = new QMessageBox(QMessageBox::Warning, tr("Remove \u201C%1\u201D?").arg(name),
                                  tr("Remove \u201C%1\u201D?").arg(name), QMessageBox::NoButton, this);
  confirm->setObjectName(QStringLiteral("removeAgentConfirmation"));
  confirm->setInformativeText(tr("The agent will no longer be offered as a reviewer. You can add it again later."));
  // The name comes from agent data and QMessageBox by default guesses whether a text is rich text,
  // so a name containing tags could otherwise be drawn as formatting.
  showAsPlainText(*confirm);
  QPushButton* remove = confirm->addButton(tr("Remove"), QMessageBox::DestructiveRole);
  remove->setObjectName(QStringLiteral("removeAgentConfirm"));
  confirm->addButton(QMessageBox::Cancel);
  confirm->setWindowModality(Qt::WindowModal);
  confirm->setAttribute(Qt::WA_DeleteOnClose);
  // The id is copied: open() returns at once, so the reference parameter may be gone by the time
  // the button is clicked.
  connect(remove, &QPushButton::clicked, this, [this, reviewerId] {
    if (!model_) return;
    // The removal can outlast the pane; without this test the failure box would be given a deleted
    // parent.
    QPointer<ExternalAgentsSettingsView> self(this);
    model_->removeAgent(ReviewerID(reviewerId), [self](std::exception_ptr error) {
      if (!self || !error) return;
      auto* failure = new QMessageBox(QMessageBox::Warning, tr("Couldn\u2019t remove the agent"),
                                      tr("Couldn\u2019t remove the agent"), QMessageBox::Ok, self);
      failure->setObjectName(QStringLiteral("removeAgentFailure"));
      failure->setInformativeText(QString::fromStdString(quorvex::errorText(error)));
      showAsPlainText(*failure);
      failure->setWindowModality(Qt::WindowModal);
      failure->setAttribute(Qt::WA_DeleteOnClose);
      failure->open();
    });
  });
  confirm->open();
}

// Replaces the whole list with one built from the model's present values. Whatever a row needs
// later is copied into its handlers, because the sorted vector ends with this call.
void ExternalAgentsSettingsView::rebuildList() {
  if (list_) {
    // Hidden now so that old and new lists are not seen together, and deleted later because a
    // rebuild may be under way while a signal from one of the old rows is still being delivered.
    list_->hide();
    list_->deleteLater();
    list_ = nullptr;
  }
  // Without a model the old list is already gone and nothing takes its place.
  if (!model_) return;
  const ExternalAgentsSettingsModel& model = *model_;
  const std::optional<std::string>& problem = model.fileProblem();
  fileProblem_->setText(problem ? settingsText(*problem) : QString());
  fileProblem_->setVisible(problem.has_value());
  auto* surface = new GroupedSurface(GroupedSurfaceStyle{14, std::nullopt});
  surface->setObjectName(QStringLiteral("agentsList"));
  auto* rows = new QVBoxLayout(surface);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // No early return is needed: the sorted vector is empty too, so the loop below adds nothing
  // after this label.
  if (model.descriptors().empty()) {
    QLabel* empty = makeLabel(tr("No external agents are configured."), Typography::settings15(), Role::textSecondary);
    empty->setObjectName(QStringLiteral("agentsEmpty"));
    empty->setContentsMargins(12, 12, 12, 12);
    rows->addWidget(empty);
  }
  const std::vector<ExternalAgentDescriptor> ordered = orderedDescriptors(model);
  for (std::size_t index = 0; index < ordered.size(); ++index) {
    const ExternalAgentDescriptor& agent = ordered[index];
    const std::optional<ExternalAgentAvailability> availability = model.availabilityOf(agent.reviewerId);
    const bool isAvailable = availability && *availability == ExternalAgentAvailability::available();
    auto* row = new QWidget;
    row->setObjectName(settingsText("agentRow-" + agent.reviewerId.rawValue));
    // 32 for the content plus the 6 above and 6 below set as margins on the row's layout.
    row->setMinimumHeight(32 + 12);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(8);
    QLabel* name = makeLabel(settingsText(agent.displayName), Typography::settings15(),
                             isAvailable ? Role::textPrimary : Role::textTertiary);
    name->setObjectName(QStringLiteral("agentName"));
    line->addWidget(name);
    line->addStretch(1);
    const AgentStatusText status = agentStatusText(availability);
    QLabel* statusLabel = makeLabel(settingsText(status.text), Typography::settings13(), status.ink);
    statusLabel->setObjectName(QStringLiteral("agentStatus"));
    line->addWidget(statusLabel);
    if (availability && availability->which == ExternalAgentAvailability::Case::notLoggedIn) {
      auto* signIn = new QPushButton(tr("Sign in\u2026"));
      signIn->setObjectName(QStringLiteral("agentSignIn"));
      // `agent` is a reference into the local vector; capturing it by name copies the descriptor,
      // so the click can use it after this function returns.
      connect(signIn, &QPushButton::clicked, this, [this, agent] {
        if (model_) model_->signIn(agent);
      });
      line->addWidget(signIn);
    }
    if (model.removableIDs().contains(agent.reviewerId)) {
      auto* remove = new QToolButton;
      remove->setObjectName(QStringLiteral("agentRemove"));
      remove->setAutoRaise(true);
      remove->setToolTip(tr("Remove this agent"));
      remove->setAccessibleName(tr("Remove this agent"));
      followIcon(remove, "trash", Role::textSecondary);
      connect(remove, &QToolButton::clicked, this, [this, id = agent.reviewerId.rawValue] { confirmRemoval(id); });
      line->addWidget(remove);
    }
    const bool isOn = model.isEnabled(agent.reviewerId);
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(QStringLiteral("agentSwitch"));
    // Set before toggled is connected, otherwise drawing an agent that is on would call setEnabled
    // on the model.
    toggle->setChecked(isOn);
    // An agent that is on but no longer installed keeps a usable switch, so it can be turned off;
    // once off, the next rebuild draws the switch disabled.
    const bool switchEnabled = agentSwitchEnabled(availability, isOn);
    toggle->setEnabled(switchEnabled);
    toggle->setToolTip(settingsText(agentSwitchTooltip(switchEnabled)));
    toggle->setAccessibleName(settingsText(agent.displayName));
    connect(toggle, &QAbstractButton::toggled, this, [this, id = agent.reviewerId](bool on) {
      if (model_) model_->setEnabled(on, id);
      // Requested even if the model's value did not change: the model refuses to turn on an agent
      // that is not available, and the switch would then go on showing a state the model does not
      // hold.
      refresh_.request();
    });
    line->addWidget(toggle);
    rows->addWidget(row);
    // Dividers go between rows only: three rows get two, since at index 2 the test is 3 < 3.
    if (index + 1 < ordered.size()) {
      auto* divider = new QWidget;
      auto* inset = new QHBoxLayout(divider);
      // The left inset equals the row's margin, so the line starts under the agent's name and runs
      // to the right edge.
      inset->setContentsMargins(12, 0, 0, 0);
      inset->addWidget(new Divider);
      rows->addWidget(divider);
    }
  }
  list_ = surface;
  listHost_->addWidget(surface);
  // Shown only once the layout has given it a parent, as a parentless widget would open as its own
  // window. A child added to a pane already on screen is not visible right away without this call.
  surface->show();
}

}  // namespace quorvex
