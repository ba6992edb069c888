// The providers pane: the root page (provider list, add menu, precision-gate card, status note), the
// provider page, the models page, the add sheet and the "Settings" alert, drawn from
// ProvidersSettingsModel. The page shown follows the model's navigation path; the pane loads the
// providers each time it is shown.
#pragma once

#include "FeaturesSettings/AddProviderSheet.h"
#include "FeaturesSettings/PrecisionGateCardModel.h"
#include "FeaturesSettings/ProvidersSettingsModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvex {

class FetchedModelsFilterField;
class ModelTokenField;
class ReviewPrecisionGateCard;

/// One row of the provider list; clicking it opens the provider's page.
class ProviderRow : public QWidget {
  Q_OBJECT
 public:
  ProviderRow(const EditableProvider& provider, QWidget* parent = nullptr);
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString summary() const;
  [[nodiscard]] QString countText() const;
  [[nodiscard]] bool showsSavedKey() const noexcept { return savedKey_; }
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* title_;
  QLabel* summary_;
  QLabel* count_;
  bool savedKey_;
};

class ProviderPage : public QWidget {
  Q_OBJECT
 public:
  ProviderPage(ProvidersSettingsModel& model, std::string providerID, QWidget* parent = nullptr);
  void refresh();
  [[nodiscard]] QLineEdit* nameField() const noexcept { return name_; }
  /// Under the name: what an empty name means and what to do; hidden for a named provider.
  [[nodiscard]] QLabel* nameProblemLabel() const noexcept { return nameProblem_; }
  [[nodiscard]] QLineEdit* keyField() const noexcept { return key_; }
  /// Under the key: why the keyring did not take its last change; hidden otherwise.
  [[nodiscard]] QLabel* keyProblemLabel() const noexcept { return keyProblem_; }
  [[nodiscard]] QLineEdit* baseURLField() const noexcept { return baseURL_; }
  /// Under the base URL: why reviews cannot use it as typed; hidden for a usable one.
  [[nodiscard]] QLabel* baseURLProblemLabel() const noexcept { return baseURLProblem_; }
  [[nodiscard]] QPushButton* modelsRow() const noexcept { return modelsRow_; }
  [[nodiscard]] QPushButton* clearKeyButton() const noexcept { return clearKey_; }
  [[nodiscard]] QPushButton* removeButton() const noexcept { return remove_; }

 private:
  ProvidersSettingsModel& model_;
  std::string id_;
  QLineEdit* name_;
  QLabel* nameProblem_;
  QLineEdit* key_;
  QLabel* keyProblem_;
  QLineEdit* baseURL_;
  QLabel* baseURLProblem_;
  QPushButton* modelsRow_;
  QPushButton* clearKey_;
  QPushButton* remove_;
};

class ProviderModelsPage : public QWidget {
  Q_OBJECT
 public:
  ProviderModelsPage(ProvidersSettingsModel& model, std::string providerID, QWidget* parent = nullptr);
  void refresh();
  [[nodiscard]] ModelTokenField* tokenField() const noexcept { return tokens_; }
  [[nodiscard]] QLabel* caption() const noexcept { return caption_; }
  [[nodiscard]] QToolButton* refreshButton() const noexcept { return refresh_; }
  [[nodiscard]] QWidget* fetchedSection() const noexcept { return fetchedSection_; }
  [[nodiscard]] FetchedModelsFilterField* filterField() const noexcept { return filter_; }
  [[nodiscard]] QLabel* noMatchLabel() const noexcept { return noMatch_; }
  [[nodiscard]] std::vector<QCheckBox*> modelSwitches() const;

 protected:
  /// A click on the caption "Fetch available models" fetches, as the button beside it does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  [[nodiscard]] bool captionFetches() const;
  /// Runs `change`; then scrolls the page's scroll area by what `anchor` moved, so it stays where it was.
  void keepInPlace(QWidget* anchor, const std::function<void()>& change);

  ProvidersSettingsModel& model_;
  std::string id_;
  ModelTokenField* tokens_;
  QLabel* caption_;
  bool captionIsPrompt_ = false;
  QToolButton* refresh_;
  QWidget* fetchedSection_;
  FetchedModelsFilterField* filter_;
  QLabel* noMatch_;
  QWidget* switchBox_;
  QVBoxLayout* switchLayout_;
  std::vector<std::string> shownSwitches_;
};

class ProvidersSettingsView : public QWidget {
  Q_OBJECT
 public:
  ProvidersSettingsView(ProvidersSettingsModel& model, PrecisionGateCardModel& gate, QWidget* parent = nullptr);

  [[nodiscard]] QWidget* rootPage() const noexcept { return root_; }
  [[nodiscard]] QWidget* currentPage() const;
  [[nodiscard]] ProviderPage* providerPage() const;
  [[nodiscard]] ProviderModelsPage* modelsPage() const;
  [[nodiscard]] std::vector<ProviderRow*> rows() const;
  [[nodiscard]] QLabel* emptyListLabel() const noexcept { return emptyList_; }
  [[nodiscard]] QLabel* statusLabel() const noexcept { return status_; }
  [[nodiscard]] QLabel* keyringBanner() const noexcept { return keyringBanner_; }
  [[nodiscard]] QAbstractButton* addMenuButton() const noexcept { return addMenu_; }
  /// The menu the button opens: the presets, a divider and "Other…".
  [[nodiscard]] QMenu* addMenu() const noexcept { return addProviderMenu_; }
  [[nodiscard]] ReviewPrecisionGateCard* gateCard() const noexcept { return gateCard_; }
  [[nodiscard]] AddProviderSheet* sheet() const { return sheet_.data(); }
  [[nodiscard]] QMessageBox* alert() const { return alert_.data(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void rebuildRows();

  ProvidersSettingsModel& model_;
  QStackedWidget* stack_;
  QWidget* root_;
  QWidget* keyringCard_;
  QLabel* keyringBanner_;
  QWidget* listCard_;
  QVBoxLayout* listLayout_;
  QLabel* emptyList_;
  QAbstractButton* addMenu_;
  QMenu* addProviderMenu_;
  ReviewPrecisionGateCard* gateCard_;
  QWidget* statusCard_;
  QLabel* status_;
  QWidget* page_ = nullptr;
  QWidget* pageScroll_ = nullptr;
  std::optional<ProviderSettingsRoute> pageRoute_;
  QPointer<AddProviderSheet> sheet_;
  QPointer<QMessageBox> alert_;
};

}  // namespace quorvex
