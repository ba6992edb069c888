// The MCP pane: the server switch (the "mcp.serverEnabled" setting, followed by the server core), the
// repositories MCP clients may reach (through MCPScopeViewModel) and the link to the client
// documentation. The pane follows the scope store while it is shown.
#pragma once

#include "FeaturesSettingsMCP/MCPScopeViewModel.h"
#include "PlatformFoundation/SettingsStore.h"

#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quorvex {

/// One repository that can be granted: its id (the allow-list's value) and its name.
struct MCPRepoChoice {
  std::string id;
  std::string label;
  friend bool operator==(const MCPRepoChoice&, const MCPRepoChoice&) = default;
};

/// The server switch over the settings; false when nothing (or no flag) is stored.
class MCPServerSwitch : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* key = "mcp.serverEnabled";
  explicit MCPServerSwitch(SettingsStore& settings, QObject* parent = nullptr);
  [[nodiscard]] bool isEnabled() const;
  void setEnabled(bool enabled);
 signals:
  void changed();

 private:
  SettingsStore& settings_;
  std::unique_ptr<SettingsStore::Observation> observation_;
};

class MCPSettingsView : public QWidget {
  Q_OBJECT
 public:
  /// "Connect your MCP client" opens the guide shipped with the application (showMCPClientGuide).
  MCPSettingsView(MCPScopeViewModel& model, MCPServerSwitch& serverSwitch, std::vector<MCPRepoChoice> repoChoices,
                  QWidget* parent = nullptr);

  [[nodiscard]] QAbstractButton* serverToggle() const noexcept { return serverToggle_; }
  [[nodiscard]] QAbstractButton* docsButton() const noexcept { return docs_; }
  [[nodiscard]] QWidget* allowedSection() const noexcept { return allowed_; }
  [[nodiscard]] QAbstractButton* allowAllToggle() const noexcept { return allowAll_; }
  [[nodiscard]] QLabel* scopeNote() const noexcept { return scopeNote_; }
  [[nodiscard]] std::vector<QAbstractButton*> repoToggles() const { return repoToggles_; }
  [[nodiscard]] QMessageBox* alert() const { return alert_.data(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();

  MCPScopeViewModel& model_;
  MCPServerSwitch& serverSwitch_;
  std::vector<MCPRepoChoice> choices_;
  QAbstractButton* serverToggle_;
  QAbstractButton* docs_;
  QWidget* allowed_;
  QAbstractButton* allowAll_;
  QWidget* scopeDivider_;
  QLabel* scopeNote_;
  std::vector<QAbstractButton*> repoToggles_;
  std::vector<QWidget*> repoRows_;
  QPointer<QMessageBox> alert_;
};

}  // namespace quorvex
