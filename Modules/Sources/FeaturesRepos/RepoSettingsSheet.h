// The "Repository settings" sheet: rename a repository and choose its tile's colour and icon, with a
// live preview. "Save" (or Return) hands the changed copy to `onSave`; "Cancel" (or Escape) calls
// `onCancel`. The sheet stores nothing and never closes itself: its caller closes it on either answer.
#pragma once

#include "FeaturesRepos/RepoSettingsDraft.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLineEdit;
class QAbstractButton;

namespace quorvex {

class RepoSettingsSheet : public QDialog {
 public:
  RepoSettingsSheet(Repo initialRepo, std::function<void(const Repo&)> onSave, std::function<void()> onCancel,
                    QWidget* parent = nullptr);

  [[nodiscard]] RepoSettingsDraft& draft() noexcept { return draft_; }
  [[nodiscard]] QLineEdit* nameField() const noexcept { return nameField_; }
  [[nodiscard]] QLineEdit* glyphField() const noexcept { return glyphField_; }
  [[nodiscard]] QAbstractButton* saveButton() const noexcept { return save_; }
  [[nodiscard]] QAbstractButton* cancelButton() const noexcept { return cancel_; }
  /// "Auto" first, then one cell per swatch.
  [[nodiscard]] const std::vector<QWidget*>& tintCells() const noexcept { return tintCells_; }
  [[nodiscard]] QWidget* autoGlyphButton() const noexcept { return autoGlyph_; }
  [[nodiscard]] const std::vector<QWidget*>& symbolButtons() const noexcept { return symbolButtons_; }

  /// Runs save(): the changed copy to onSave unless the name is blank.
  void save();
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  RepoSettingsDraft draft_;
  std::function<void(const Repo&)> onSave_;
  std::function<void()> onCancel_;
  QWidget* preview_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  QLineEdit* glyphField_ = nullptr;
  QAbstractButton* save_ = nullptr;
  QAbstractButton* cancel_ = nullptr;
  QWidget* autoGlyph_ = nullptr;
  std::vector<QWidget*> tintCells_;
  std::vector<QWidget*> symbolButtons_;
};

}  // namespace quorvex
