// The sheet in which the user describes a provider that is not a preset: hosting, base URL, an
// optional API key and a name. "Add" hands the trimmed texts to `onAdd` and leaves the sheet open:
// closing it is the owner's decision. Warns when a key would go over plain http to another machine.
#pragma once

#include "FeaturesSettings/ModelEntryRules.h"

#include <QDialog>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvex {

class SegmentedPicker;

class AddProviderSheet : public QDialog {
  Q_OBJECT
 public:
  explicit AddProviderSheet(std::function<void(const AddProviderDraft&)> onAdd, QWidget* parent = nullptr);

  [[nodiscard]] ProviderHosting hosting() const noexcept { return hosting_; }
  void setHosting(ProviderHosting hosting);

  [[nodiscard]] QLineEdit* urlField() const noexcept { return url_; }
  [[nodiscard]] QLineEdit* keyField() const noexcept { return key_; }
  [[nodiscard]] QLineEdit* nameField() const noexcept { return name_; }
  [[nodiscard]] QPushButton* addButton() const noexcept { return add_; }
  [[nodiscard]] QPushButton* cancelButton() const noexcept { return cancel_; }
  [[nodiscard]] QAbstractButton* hostingButton(ProviderHosting hosting) const;
  [[nodiscard]] QLabel* warningLabel() const noexcept { return warning_; }

 private:
  void refresh();
  void submit();

  std::function<void(const AddProviderDraft&)> onAdd_;
  ProviderHosting hosting_ = ProviderHosting::internet;
  SegmentedPicker* hostingPicker_;
  QLineEdit* url_;
  QLineEdit* key_;
  QLineEdit* name_;
  QLabel* warning_;
  QPushButton* add_;
  QPushButton* cancel_;
};

}  // namespace quorvex
