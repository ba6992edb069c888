/*
 * Turns branch tree nodes into Qt menu entries. worktreePathsOf builds the name-to-folder map the
 * other functions look branches up in; addBranchNodeMenuItem walks the tree and asks
 * branchMenuEntry for the title and symbol of each leaf. Entries hold plain text, and '&' is
 * doubled only when a text is handed to the menu.
 */
#include "FeaturesRepos/BranchNodeMenuItem.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/RepoOverviewDisplayRules.h"

#include <QDir>
#include <QMenu>

namespace quorvex {

WorktreePaths worktreePathsOf(const std::vector<BranchRef>& branches) {
  WorktreePaths paths;
  for (const auto& branch : branches) {
    if (branch.worktreePath) paths.emplace(branch.name, *branch.worktreePath);
  }
  return paths;
}

QString literalMenuText(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return escaped;
}

BranchMenuEntry branchMenuEntry(const BranchNode& leaf, const std::optional<std::string>& selection,
                                const WorktreePaths& worktreePaths, const QString& home) {
  const QString label = QString::fromStdString(leaf.label());
  auto worktree = worktreePaths.find(leaf.fullName());
  const bool inWorktree = worktree != worktreePaths.end();
  const QString title =
      inWorktree ? label + QStringLiteral(" \u2014 ") + abbreviatedPath(worktree->second, home) : label;
  // Selection is tested before the worktree, so a selected branch that is also in a worktree gets
  // the checkmark, while its title still names the folder.
  if (selection && *selection == leaf.fullName()) return {title, std::string("checkmark")};
  if (inWorktree) return {title, std::string("arrow.up.right.square")};
  return {label, std::nullopt};
}

void addBranchNodeMenuItem(QMenu& menu, const BranchNode& node, const std::optional<std::string>& selection,
                           const WorktreePaths& worktreePaths, const std::function<void(const std::string&)>& select) {
  if (node.kind() == BranchNode::Case::group) {
    QMenu* submenu = menu.addMenu(literalMenuText(QString::fromStdString(node.label())));
    for (const auto& child : node.children()) addBranchNodeMenuItem(*submenu, child, selection, worktreePaths, select);
    return;
  }
  const BranchMenuEntry entry = branchMenuEntry(node, selection, worktreePaths, QDir::homePath());
  QAction* action = menu.addAction(literalMenuText(entry.title));
  if (entry.symbol) {
    const QColor ink = toQColor(Palette::standard().textPrimary, AppearanceSource::shared().appearance());
    action->setIcon(symbolIcon(*entry.symbol, ink));
  }
  // The lambda holds its own copies of `select` and the name, because an entry is triggered after
  // this call has returned and the node may be gone by then.
  QObject::connect(action, &QAction::triggered, &menu, [select, name = node.fullName()] { select(name); });
}

}  // namespace quorvex
