// The model entry fields of the models page: the flow layout of pills, a removable pill, the token
// field that edits a provider's models text (pills plus an "Add model" field with suggestions from the
// fetched models) and the filter field above the fetched models. The texts live with the caller: the
// fields show what they are given and report each edit.
#pragma once

#include "ProviderSettings/ProviderEndpointSettings.h"

#include <QLayout>
#include <QWidget>

#include <string>
#include <vector>

class QCompleter;
class QLineEdit;
class QStandardItemModel;
class QToolButton;

namespace quorvex {

/// Fills rows left to right and wraps when the next item does not fit (arrangeWrapped); every item at
/// its size hint.
class WrapLayout : public QLayout {
 public:
  explicit WrapLayout(double spacing, QWidget* parent = nullptr);
  ~WrapLayout() override;

  void addItem(QLayoutItem* item) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSize() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 private:
  std::vector<QLayoutItem*> items_;
  double spacing_;
};

class ModelPill : public QWidget {
  Q_OBJECT
 public:
  explicit ModelPill(const std::string& id, QWidget* parent = nullptr);
  [[nodiscard]] QToolButton* removeButton() const noexcept { return remove_; }
 signals:
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QToolButton* remove_;
};

class ModelTokenField : public QWidget {
  Q_OBJECT
 public:
  explicit ModelTokenField(QWidget* parent = nullptr);

  /// Shows these values (the draft only while the field is not being typed in).
  void show(const std::string& models, const std::string& draft, const std::vector<AvailableModelEntry>& suggestions);
  [[nodiscard]] QLineEdit* draftField() const noexcept { return draft_; }
  [[nodiscard]] std::vector<ModelPill*> pills() const;
  /// The suggestion rows currently offered (their ids).
  [[nodiscard]] QStringList offeredSuggestions() const;

 signals:
  void modelsEdited(const std::string& models);
  void draftEdited(const std::string& draft);

 private:
  void draftTyped(const QString& text);
  void applyEdit(const std::string& models, const std::string& draft);
  void rebuildPills();
  void rebuildSuggestions();

  QWidget* pillRow_;
  WrapLayout* pillLayout_;
  QLineEdit* draft_;
  QCompleter* completer_;
  QStandardItemModel* suggestionModel_;
  std::string models_;
  std::string shownPills_ = "\x01";
  std::vector<AvailableModelEntry> suggestions_;
};

class FetchedModelsFilterField : public QWidget {
  Q_OBJECT
 public:
  explicit FetchedModelsFilterField(QWidget* parent = nullptr);
  void setText(const std::string& text);
  [[nodiscard]] QLineEdit* field() const noexcept { return field_; }
  [[nodiscard]] QToolButton* clearButton() const noexcept { return clear_; }
 signals:
  void textEdited(const std::string& text);

 private:
  QLineEdit* field_;
  QToolButton* clear_;
};

}  // namespace quorvex
