#include "FeaturesSettings/ReviewPrecisionGateCard.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "FeaturesSettings/SettingsWidgets.h"
#include "ProviderSettings/ProviderEndpointSettings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex {

ReviewPrecisionGateCard::ReviewPrecisionGateCard(PrecisionGateCardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* content = nullptr;
  outer->addWidget(groupedCard(content, 12, 8, this));
  toggle_ = new QCheckBox("Precision gate", this);
  toggle_->setFont(quorvex::font(Typography::settings15()));
  content->addWidget(toggle_);
  field_ = new QLineEdit(this);
  field_->setAccessibleName("Gate model");
  field_->setPlaceholderText(qstr(std::string(ReviewPrecisionGateSettings::defaultModel)));
  content->addWidget(field_);
  suggestionStack_ = new QWidget(this);
  auto* stack = new QVBoxLayout(suggestionStack_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(6);
  for (const auto id : ReviewPrecisionGateSettings::suggestedModels) {
    auto* button = new QPushButton(qstr(std::string(id)), suggestionStack_);
    button->setFont(quorvex::font(Typography::size12()));
    stack->addWidget(button, 0, Qt::AlignLeft);
    connect(button, &QPushButton::clicked, this, [this, id] { model_.chooseSuggestion(std::string(id)); });
    suggestions_.push_back(button);
  }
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
    QPalette palette;
    for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText, QPalette::PlaceholderText}) {
      palette.setColor(QPalette::Disabled, role, ink);
    }
    setPalette(palette);
  });

  connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { model_.setEnabled(on); });
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setModel(sstr(text)); });
  connect(&model_, &PrecisionGateCardModel::changed, this, &ReviewPrecisionGateCard::refresh);
  refresh();
}

void ReviewPrecisionGateCard::refresh() {
  const bool enabled = model_.isEnabled();
  if (toggle_->isChecked() != enabled) toggle_->setChecked(enabled);
  if (field_->text() != qstr(model_.model())) field_->setText(qstr(model_.model()));
  field_->setEnabled(enabled);
  suggestionStack_->setEnabled(enabled);
}

}  // namespace quorvex
