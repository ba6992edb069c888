/*
 * Builds the developer pane from a table of switches and keeps its check boxes in step with the
 * settings. A click writes through the model, whose `changed` signal runs `refresh`, which reads
 * every flag back into its box. The settings thus stay the one source of truth, and a flag changed
 * through the model elsewhere shows up here too. The clear button only forwards to the model.
 */
#include "FeaturesSettings/DeveloperSettingsView.h"

#include "DesignSystemComponents/Fonts.h"
#include "FeaturesSettings/SettingsWidgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// `key` is a view and the click handler keeps a copy of it for the pane's lifetime, so it must
// point at static storage, as the model's constant does.
struct SwitchText {
  std::string_view key;
  const char* title;
  const char* explanation;
};

// Only switches something reads: the raw review thoughts of the activity timelines.
constexpr std::array<SwitchText, 1> kSwitches{{
    {DeveloperSettingsModel::showRawReviewThoughtsKey, "Show raw review thoughts",
     "Includes the model or agent thought stream in live review activity timelines."},
}};

}  // namespace

DeveloperSettingsView::DeveloperSettingsView(DeveloperSettingsModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  for (std::size_t i = 0; i < kSwitches.size(); ++i) {
    QVBoxLayout* card = nullptr;
    // `groupedCard` sets `card` to the new card's inner layout, so this call has to come before
    // anything is added through `card`.
    column->addWidget(groupedCard(card, 12, 8, this));
    auto* toggle = new QCheckBox(kSwitches[i].title, this);
    toggle->setFont(quorvex::font(Typography::settings15()));
    card->addWidget(toggle);
    auto* explanation = styledLabel(kSwitches[i].explanation, Typography::settings13(), &Palette::textSecondary, this);
    explanation->setWordWrap(true);
    card->addWidget(explanation);
    // `clicked` fires for the user's clicks but not for `setChecked`, so `refresh` can set the
    // boxes without writing the settings again.
    connect(toggle, &QCheckBox::clicked, this, [this, key = kSwitches[i].key](bool on) { model_.setFlag(key, on); });
    switches_[i] = toggle;
  }
  auto* defaults = new QVBoxLayout();
  defaults->setSpacing(8);
  defaults->addWidget(styledLabel("Reviewer defaults", Typography::settings16().withWeight(FontWeight::semibold),
                                  &Palette::textPrimary, this));
  QVBoxLayout* card = nullptr;
  defaults->addWidget(groupedCard(card, 12, 8, this));
  clear_ = new QPushButton("Clear reviewer defaults", this);
  card->addWidget(clear_, 0, Qt::AlignLeft);
  auto* explanation = styledLabel("Wipes the persisted default reviewer selection so the next repo screen starts fresh.",
                                  Typography::settings13(), &Palette::textSecondary, this);
  explanation->setWordWrap(true);
  card->addWidget(explanation);
  column->addLayout(defaults);
  QVBoxLayout* noteCard = nullptr;
  column->addWidget(groupedCard(noteCard, 12, 8, this));
  noteCard->addWidget(styledLabel("These options only exist in DEBUG builds and never affect release.",
                                  Typography::settings13(), &Palette::textTertiary, this));
  column->addStretch(1);

  connect(clear_, &QPushButton::clicked, this, [this] { model_.clearReviewerDefaults(); });
  connect(&model_, &DeveloperSettingsModel::changed, this, &DeveloperSettingsView::refresh);
  refresh();
}

void DeveloperSettingsView::refresh() {
  // Box and key are paired by index, so `switches_` needs the same length as `kSwitches`.
  for (std::size_t i = 0; i < kSwitches.size(); ++i) switches_[i]->setChecked(model_.flag(kSwitches[i].key));
}

}  // namespace quorvex
