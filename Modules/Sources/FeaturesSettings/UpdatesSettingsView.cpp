/*
 * Lays out three cards (settings, version with actions, check result) and keeps them in step with
 * the model. User input goes to the model, the model's `changed` signal calls refresh(), and
 * refresh() rewrites the widgets from the model, so no widget is the source of a setting. Links
 * leave through the openURL callback given at construction.
 */
#include "FeaturesSettings/UpdatesSettingsView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/LinkPolicy.h"
#include "DesignSystemComponents/Symbols.h"
#include "FeaturesSettings/SettingsWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex {

UpdatesSettingsView::UpdatesSettingsView(UpdatesSettingsModel& model, std::function<void(const QUrl&)> openURL,
                                         QWidget* parent)
    : QWidget(parent), model_(model), openURL_(std::move(openURL)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  QVBoxLayout* first = nullptr;
  // groupedCard sets `first` to the card's layout. Widgets created here with this as parent move
  // to the card once their layout belongs to it.
  column->addWidget(groupedCard(first, 12, 8, this));
  automatic_ = new QCheckBox("Automatically check for updates", this);
  automatic_->setFont(quorvex::font(Typography::settings15()));
  first->addWidget(automatic_);
  first->addWidget(settingsDivider(0, this));
  auto* channelRow = new QHBoxLayout();
  channelRow->addWidget(styledLabel("Update channel", Typography::settings15(), &Palette::textPrimary, this));
  channelRow->addStretch(1);
  channel_ = new QComboBox(this);
  channel_->setAccessibleName("Update channel");
  // Rows follow the order of kAllUpdateChannels; the activated handler turns a row back into a
  // channel by that same index.
  for (const auto channel : kAllUpdateChannels) channel_->addItem(qstr(std::string(displayName(channel))));
  channelRow->addWidget(channel_);
  first->addLayout(channelRow);

  QVBoxLayout* second = nullptr;
  column->addWidget(groupedCard(second, 12, 8, this));
  auto* versionRow = new QHBoxLayout();
  versionRow->addWidget(styledLabel("Current version", Typography::settings15(), &Palette::textPrimary, this));
  versionRow->addStretch(1);
  version_ = styledLabel(qstr(model_.version()), Typography::settings13(), &Palette::textSecondary, this);
  // Plain text keeps Qt from reading markup in a string as rich text; the status and notes labels
  // do the same for messages and release notes.
  version_->setTextFormat(Qt::PlainText);
  versionRow->addWidget(version_);
  second->addLayout(versionRow);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(6);
  check_ = new QPushButton("Check for Updates Now", this);
  changelog_ = new QPushButton("View Changelog", this);
  changelog_->setFlat(true);
  AppearanceSource::shared().follow(changelog_, [this](Appearance appearance) {
    changelog_->setIcon(symbolIcon("doc.text", toQColor(Palette::standard().accent, appearance)));
  });
  tintText(changelog_, &Palette::accent);
  // Set once, as the address is fixed for the life of the process. The button already has a
  // parent, so showing it cannot open a separate window.
  changelog_->setVisible(!UpdatesSettingsModel::changelogURL().empty());
  actions->addWidget(check_);
  actions->addWidget(changelog_);
  actions->addStretch(1);
  second->addLayout(actions);

  QVBoxLayout* third = nullptr;
  statusCard_ = groupedCard(third, 12, 8, this);
  status_ = styledLabel("", Typography::settings15(), &Palette::textPrimary, statusCard_);
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  third->addWidget(status_);
  notes_ = styledLabel("", Typography::settings13(), &Palette::textSecondary, statusCard_);
  notes_->setWordWrap(true);
  notes_->setTextFormat(Qt::PlainText);
  third->addWidget(notes_);
  releasePage_ = new QPushButton("Open Release Page", statusCard_);
  AppearanceSource::shared().follow(releasePage_, [this](Appearance appearance) {
    releasePage_->setIcon(symbolIcon("arrow.up.right.square", toQColor(Palette::standard().textPrimary, appearance)));
  });
  // The alignment keeps the button at its own width instead of stretching it across the card.
  third->addWidget(releasePage_, 0, Qt::AlignLeft);
  column->addWidget(statusCard_);
  column->addStretch(1);

  // clicked and activated report user actions only. The toggled and currentIndexChanged signals
  // would also fire when refresh() sets the widgets, and feed those values back into the model.
  connect(automatic_, &QCheckBox::clicked, this, [this](bool on) { model_.setAutomaticallyChecksForUpdates(on); });
  connect(channel_, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { model_.setChannel(kAllUpdateChannels[static_cast<std::size_t>(index)]); });
  connect(check_, &QPushButton::clicked, this, [this] { model_.checkForUpdates(); });
  connect(changelog_, &QPushButton::clicked, this, [this] { openURL_(QUrl(qstr(UpdatesSettingsModel::changelogURL()))); });
  connect(releasePage_, &QPushButton::clicked, this, [this] {
    // The item is read at the moment of the click, so the button follows the latest check. The
    // address is opened only if isOpenableLinkAddress accepts it.
    const auto& item = model_.status().item;
    if (item && item->releasePageURL && isOpenableLinkAddress(*item->releasePageURL)) openURL_(QUrl(qstr(*item->releasePageURL)));
  });
  connect(&model_, &UpdatesSettingsModel::changed, this, &UpdatesSettingsView::refresh);
  // The first call fills the widgets, because `changed` has not been emitted to this view yet.
  refresh();
}

void UpdatesSettingsView::refresh() {
  automatic_->setChecked(model_.automaticallyChecksForUpdates());
  // Beta is expected at row 1 and any other channel shows row 0, so this must be kept in line with
  // the order of kAllUpdateChannels.
  channel_->setCurrentIndex(model_.channel() == UpdateChannel::beta ? 1 : 0);
  // Without a feed there is nothing to check or to check automatically.
  check_->setEnabled(model_.hasUpdateFeed());
  automatic_->setEnabled(model_.hasUpdateFeed());
  const auto text = model_.statusText();
  // Before any check there is no text and the whole card disappears, including the notes and the
  // release button inside it.
  statusCard_->setVisible(text.has_value());
  status_->setText(qstr(text.value_or("")));
  // Runs on every refresh; tintText reuses the label's tint, so followers do not pile up.
  tintText(status_, model_.status().kind == UpdateCheckStatus::Kind::failed ? &Palette::danger : &Palette::textPrimary);
  const auto& item = model_.status().item;
  // The feed is part of the test because without one the status label shows the no-feed message,
  // and notes must not stand beside it. Testing `item` here also guards each dereference below,
  // which is reached only when `available` is true.
  const bool available = model_.hasUpdateFeed() && model_.status().kind == UpdateCheckStatus::Kind::updateAvailable && item;
  notes_->setVisible(available && !item->releaseNotes.empty());
  notes_->setText(available ? qstr(item->releaseNotes) : QString());
  releasePage_->setVisible(available && item->releasePageURL.has_value());
}

}  // namespace quorvex
