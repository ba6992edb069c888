/*
 * Shows the settings for the precision gate: a switch, a model field, suggestion buttons and a
 * note. Input goes to PrecisionGateCardModel, whose changed signal runs refresh() to bring the
 * widgets back in line with it. Since refresh() can run while the user types, it writes a value
 * just when it differs from the one shown.
 */
#include "FeaturesSettings/ReviewPrecisionGateCard.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Switches.h"
#include "FeaturesSettings/SettingsWidgets.h"
#include "ProviderSettings/ProviderEndpointSettings.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvex {

ReviewPrecisionGateCard::ReviewPrecisionGateCard(PrecisionGateCardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* content = nullptr;
  outer->addWidget(groupedCard(content, 12, 8, this));
  toggle_ = new LabeledSwitch("Precision gate", Typography::settings15(), this);
  content->addWidget(toggle_);
  field_ = new QLineEdit(this);
  field_->setAccessibleName("Gate model");
  field_->setPlaceholderText(qstr(std::string(ReviewPrecisionGateSettings::defaultModel)));
  content->addWidget(field_);
  suggestionStack_ = new QWidget(this);
  auto* stack = new QVBoxLayout(suggestionStack_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(6);
  // Each suggestion becomes a button that hands its ID to the model; the field gets the text
  // through refresh(), not from the button.
  for (const auto id : ReviewPrecisionGateSettings::suggestedModels) {
    // The bordered look at the small control size.
    auto* button = new BorderedFillButton(qstr(std::string(id)), Palette::standard(), suggestionStack_);
    button->setFont(quorvex::font(Typography::size12()));
    button->setContentsMargins(8, 3, 8, 3);
    stack->addWidget(button, 0, Qt::AlignLeft);
    connect(button, &QAbstractButton::clicked, this, [this, id] { model_.chooseSuggestion(std::string(id)); });
    suggestions_.push_back(button);
  }
  // The bordered look has no disabled look of its own: switched off, the stack is greyed out as a whole,
  // still readable.
  suggestionsDim_ = new QGraphicsOpacityEffect(suggestionStack_);
  suggestionStack_->setGraphicsEffect(suggestionsDim_);
  content->addWidget(suggestionStack_);
  auto* note = styledLabel("Runs a fast model before saving AI findings. It can suppress obvious false positives and "
                           "uses your configured OpenRouter API key.",
                           Typography::settings13(), &Palette::textSecondary, this);
  note->setWordWrap(true);
  content->addWidget(note);

  // Off, the gate's model fields are disabled but still read: their texts keep textSecondary on the
  // card's surface instead of the application's fainter disabled ink.
  AppearanceSource::shared().follow(this, [this](Appearance appearance) {
    const QColor ink = toQColor(Palette::standard().textSecondary, appearance);
    // A default-constructed palette has no roles set, so the enabled colours are still inherited
    // and just these disabled ones are overridden.
    QPalette palette;
    for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText, QPalette::PlaceholderText}) {
      palette.setColor(QPalette::Disabled, role, ink);
    }
    setPalette(palette);
  });

  // toggled also fires when the code calls setChecked(), unlike textEdited, which reports typing
  // alone.
  connect(toggle_, &QAbstractButton::toggled, this, [this](bool on) { model_.setEnabled(on); });
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setModel(sstr(text)); });
  connect(&model_, &PrecisionGateCardModel::changed, this, &ReviewPrecisionGateCard::refresh);
  refresh();
}

// The comparisons keep a refresh from feeding back or disturbing input. Writing the same text
// again would move the cursor to the end, so someone typing in the middle of a name would lose
// their place after each letter.
void ReviewPrecisionGateCard::refresh() {
  const bool enabled = model_.isEnabled();
  if (toggle_->isChecked() != enabled) toggle_->setChecked(enabled);
  if (field_->text() != qstr(model_.model())) field_->setText(qstr(model_.model()));
  field_->setEnabled(enabled);
  suggestionStack_->setEnabled(enabled);
  // Opacity affects the look alone; the setEnabled() call before it is what stops clicks.
  suggestionsDim_->setOpacity(enabled ? 1.0 : 0.7);
}

}  // namespace quorvex
