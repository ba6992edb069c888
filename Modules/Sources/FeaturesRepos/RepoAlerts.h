// The library's alerts and questions: window-modal message boxes that answer through a callback, so
// nothing waits in a nested event loop.
#pragma once

#include "FeaturesRepos/ReposListViewModel.h"

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace quorvex {

/// An alert with one "OK" button; `onDismiss` runs when it closes.
QMessageBox* showRepoAlert(QWidget* parent, const QString& title, const QString& message,
                           std::function<void()> onDismiss);

/// The question asked before a repository is removed: what goes with it.
[[nodiscard]] QString removalQuestion(const RepoRemovalSummary& summary);
[[nodiscard]] QString removalDetail(const RepoRemovalSummary& summary);

/// Asks whether to remove the repository; `onConfirm` runs only for "Remove".
QMessageBox* askToRemoveRepo(QWidget* parent, const RepoRemovalSummary& summary, std::function<void()> onConfirm);

}  // namespace quorvex
