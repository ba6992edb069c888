/*
 * Shows one agent permission request as a dialog and carries the user's answer back to the prompt
 * model. The sheet turns a button click, or closing without a choice, into one signal, and
 * answered_ makes sure there is just one. The presenter passes that signal to the model's
 * resolve(), whose changed() brings control back into follow() while the sheet's own call is still
 * running. follow() compares the sheet on screen with the pending request and closes, keeps or
 * opens one accordingly.
 */
#include "FeaturesAgentReview/AgentPermissionSheet.h"

#include "DesignSystemComponents/FillButtons.h"
#include "FeaturesAgentReview/AgentPermissionPromptModel.h"
#include "FeaturesAgentReview/AgentTranscriptPresentation.h"
#include "FeaturesAgentReview/AgentViewParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex {

namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

AgentPermissionSheet::AgentPermissionSheet(AgentPermissionRequest request, QWidget* parent)
    : QDialog(parent), request_(std::move(request)) {
  setObjectName(QStringLiteral("agentPermissionSheet"));
  setWindowTitle(tr("Permission requested"));
  setWindowModality(Qt::WindowModal);
  setMinimumWidth(360);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  auto* header = new QVBoxLayout;
  header->setSpacing(4);
  header->addWidget(makeLabel(tr("Permission requested"), Typography::size13().withWeight(FontWeight::semibold),
                              Palette::Role::textPrimary));
  // A missing tool call, a missing title and an empty title are treated alike: no line is added.
  if (request_.toolActivity && request_.toolActivity->title && !request_.toolActivity->title->empty()) {
    QLabel* title = makeLabel(qt(*request_.toolActivity->title), Typography::size11(), Palette::Role::textSecondary);
    title->setObjectName(QStringLiteral("permissionToolTitle"));
    title->setWordWrap(true);
    header->addWidget(title);
  }
  column->addLayout(header);

  if (request_.options.empty()) {
    QLabel* none = makeLabel(tr("The agent did not offer any options."), Typography::size12(), Palette::Role::textSecondary);
    none->setWordWrap(true);
    column->addWidget(none);
  } else {
    auto* choices = new QVBoxLayout;
    choices->setSpacing(8);
    for (const AgentPermissionOption& option : request_.options) {
      auto* button = new BorderedFillButton(QString());
      button->setObjectName(qt("option-" + option.id));
      button->setAccessibleName(qt(option.name));
      auto* row = new QHBoxLayout(button);
      row->setContentsMargins(12, 7, 12, 7);
      QLabel* name = makeLabel(qt(option.name), Typography::size13(), Palette::Role::textPrimary);
      QLabel* kind = makeLabel(qt(permissionKindLabel(option.kind)), Typography::size11(), Palette::Role::textSecondary);
      for (QLabel* label : {name, kind}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->addWidget(name);
      row->addStretch(1);
      row->addWidget(kind);
      // The button's own text is empty, so its height has to come from the row of labels inside
      // it.
      button->setMinimumHeight(row->sizeHint().height());
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      connect(button, &QAbstractButton::clicked, this, [this, id = option.id] { select(id); });
      choices->addWidget(button);
    }
    column->addLayout(choices);
  }

  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  footer->addWidget(makeCancelButton(this, "permissionCancel"));
  column->addLayout(footer);
}

void AgentPermissionSheet::select(const std::string& optionId) {
  if (answered_) return;
  // Set before the signal and accept(), because both can lead into done(), which would otherwise
  // report a dismissal after the choice.
  answered_ = true;
  emit optionSelected(qt(optionId));
  accept();
}

void AgentPermissionSheet::done(int result) {
  // Escape, "Cancel" and closing the window all come here.
  if (!answered_) {
    answered_ = true;
    emit dismissed();
  }
  QDialog::done(result);
}

AgentPermissionSheetPresenter::AgentPermissionSheetPresenter(AgentPermissionPromptModel& model, QWidget* window)
    : QObject(window), model_(&model), window_(window) {
  connect(&model, &AgentPermissionPromptModel::changed, this, &AgentPermissionSheetPresenter::follow);
  // A request may already be pending before the connection is made.
  follow();
}

AgentPermissionSheetPresenter::~AgentPermissionSheetPresenter() {
  if (sheet_) {
    sheet_->disconnect(this);
    sheet_->deleteLater();
  }
}

void AgentPermissionSheetPresenter::follow() {
  const auto& pending = model_ ? model_->pendingRequest() : std::nullopt;
  const std::string id = pending ? permissionRequestID(*pending) : std::string();
  // The id alone can match for different requests: two without a tool call but with the same
  // option ids both give "no-tool|allow,deny". An equal newer request keeps the sheet, and the
  // answer then goes to the newest caller.
  if (sheet_ && (!pending || id != shownID_ || !(sheet_->request() == *pending))) {
    // Answered, or replaced by a newer request (the model answered the older one already).
    AgentPermissionSheet* old = sheet_;
    sheet_ = nullptr;
    // Must come before close(): that runs done(), and the resulting dismissal would cancel the
    // newer request now pending in the model.
    old->disconnect(this);
    old->close();
    // Deletion is deferred because this can run inside a signal sent by the same sheet.
    old->deleteLater();
  }
  if (!pending || sheet_) return;
  shownID_ = id;
  auto* sheet = new AgentPermissionSheet(*pending, window_);
  sheet_ = sheet;
  // The weak pointer is captured by value, so an answer given after the model has gone is dropped.
  QPointer<AgentPermissionPromptModel> model = model_;
  connect(sheet, &AgentPermissionSheet::optionSelected, this, [model](const QString& optionId) {
    if (model) model->resolve(AgentPermissionOutcome::selected(optionId.toStdString()));
  });
  connect(sheet, &AgentPermissionSheet::dismissed, this, [model] {
    if (model) model->resolve(AgentPermissionOutcome::cancelled());
  });
  connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
  sheet->open();
}

}  // namespace quorvex
