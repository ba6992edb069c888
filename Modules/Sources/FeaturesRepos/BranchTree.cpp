/*
 * Builds sorted trees of branch names and compares and hashes their nodes by value. build() picks
 * the collation, then buildLevel splits each name at its first slash, collects the rests by group
 * and calls itself for every group. The path so far travels down as a prefix, from which ids and
 * full names are put together again.
 */
#include "FeaturesRepos/BranchTree.h"

#include "PlatformFoundation/ValueHashing.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvex {

BranchNode BranchNode::leaf(std::string fullName, std::string label) {
  // The id is built before `fullName` is moved into the payload.
  std::string id = "l:" + fullName;
  return BranchNode(std::make_shared<const Payload>(Payload{Case::leaf, std::move(id), std::move(label),
                                                            std::move(fullName), {}}));
}

BranchNode BranchNode::group(std::string path, std::string label, std::vector<BranchNode> children) {
  return BranchNode(std::make_shared<const Payload>(
      Payload{Case::group, "g:" + path, std::move(label), std::string(), std::move(children)}));
}

bool operator==(const BranchNode& a, const BranchNode& b) {
  // Copies of one node share a payload and compare equal at once; otherwise the comparison goes
  // down through all children.
  if (a.payload_ == b.payload_) return true;
  return a.kind() == b.kind() && a.id() == b.id() && a.label() == b.label() && a.fullName() == b.fullName() &&
         a.children() == b.children();
}

std::size_t hashValue(const BranchNode& node) {
  Hasher h;
  // Reads only fields that operator== compares, so equal nodes hash equally. A group's full name
  // is left out because group() always leaves it empty.
  h.add(node.kind() == BranchNode::Case::leaf ? 0 : 1).add(node.id());
  if (node.kind() == BranchNode::Case::leaf) {
    h.add(node.fullName()).add(node.label());
  } else {
    h.add(node.label()).add(node.children().size());
    for (const auto& child : node.children()) h.addRaw(hashValue(child));
  }
  return h.finish();
}

namespace {

struct Keyed {
  std::string text;
  QCollatorSortKey key;
};

// Stable sort by the locale's case-insensitive order, through precomputed sort keys.
std::vector<std::string> sortedByLocale(const QCollator& collator, std::vector<std::string> texts) {
  std::vector<Keyed> keyed;
  keyed.reserve(texts.size());
  for (auto& text : texts) {
    // The key is computed while `text` still holds its value; the next line moves it away.
    QCollatorSortKey key = collator.sortKey(QString::fromStdString(text));
    keyed.push_back(Keyed{std::move(text), std::move(key)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; });
  std::vector<std::string> result;
  result.reserve(keyed.size());
  for (auto& k : keyed) result.push_back(std::move(k.text));
  return result;
}

// For "feature/ui/login" the first call files "ui/login" under "feature", the second files "login"
// under "ui" with prefix "feature", and the third makes a leaf with prefix "feature/ui". No prefix
// differs from an empty one: "/x" yields a group with an empty path, whose leaf gets back the full
// name "/x".
std::vector<BranchNode> buildLevel(const QCollator& collator, const std::vector<std::string>& names,
                                   const std::optional<std::string>& prefix) {
  std::map<std::string, std::vector<std::string>> groups;  // exact keys; ordered by the sort below
  std::vector<std::string> groupKeys;
  std::vector<std::string> leaves;
  for (const auto& name : names) {
    auto slash = name.find('/');
    if (slash == std::string::npos) {
      leaves.push_back(name);
      continue;
    }
    std::string key = name.substr(0, slash);
    auto [it, inserted] = groups.try_emplace(key);
    // Each key is listed once, however many names share it, so a group appears only once in its
    // level.
    if (inserted) groupKeys.push_back(key);
    it->second.push_back(name.substr(slash + 1));
  }

  std::vector<BranchNode> nodes;
  nodes.reserve(groupKeys.size() + leaves.size());
  for (auto& key : sortedByLocale(collator, std::move(groupKeys))) {
    std::string path = prefix ? *prefix + "/" + key : key;
    // The children need `path` as their prefix, so they are built before it is moved into the
    // group.
    auto children = buildLevel(collator, groups[key], path);
    nodes.push_back(BranchNode::group(std::move(path), key, std::move(children)));
  }
  for (auto& leaf : sortedByLocale(collator, std::move(leaves))) {
    std::string fullName = prefix ? *prefix + "/" + leaf : leaf;
    nodes.push_back(BranchNode::leaf(std::move(fullName), std::move(leaf)));
  }
  return nodes;
}

}  // namespace

namespace BranchTree {

std::vector<BranchNode> build(const std::vector<std::string>& names) {
  // The C locale's collation is the code point order, which does not ignore case: names are then
  // ordered as English orders them.
  QLocale locale;
  // Only the collation falls back to English; the application's default locale is left as it is.
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return buildLevel(collator, names, std::nullopt);
}

}  // namespace BranchTree

}  // namespace quorvex
