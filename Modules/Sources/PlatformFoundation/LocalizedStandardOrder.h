// The order file managers give names: locale-aware, with letter case and character width ignored in
// the first place and runs of digits compared by their numeric value ("file9" before "file10", "a.txt"
// before "B.txt"). The reviewer tools sort repository paths with it.
//
// Built on ICU collation with numeric ordering and secondary strength: accents still tell names apart,
// case and width differences do not, so two names that differ only in those compare equal and a
// stable sort keeps them in the order they came. The locale is ICU's default (from the environment)
// unless one is chosen; current() is the process-wide order, which tests pin with useLocale().
//
// An order is immutable and may be used from any thread at once.
//
//   auto order = LocalizedStandardOrder::current();
//   order->stableSort(names, [](const std::string& name) -> std::string_view { return name; });
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct UCollator;

namespace quorvex {

class LocalizedStandardOrder {
 public:
  /// An order for an ICU locale ID ("en_US", "de", "sv"); "" is ICU's default locale. Throws
  /// std::runtime_error when ICU cannot open a collator (not with ICU's data installed).
  explicit LocalizedStandardOrder(const std::string& localeID);
  ~LocalizedStandardOrder();
  LocalizedStandardOrder(const LocalizedStandardOrder&) = delete;
  LocalizedStandardOrder& operator=(const LocalizedStandardOrder&) = delete;

  /// The process-wide order, made on first use for ICU's default locale.
  [[nodiscard]] static std::shared_ptr<const LocalizedStandardOrder> current();
  /// Replaces the process-wide order by one for `localeID` (orders already handed out stay as they
  /// were).
  static void useLocale(const std::string& localeID);

  [[nodiscard]] const std::string& localeID() const noexcept { return localeID_; }

  /// Below 0 when `a` sorts first, 0 when the order holds them equal, above 0 otherwise.
  [[nodiscard]] int compare(std::string_view a, std::string_view b) const;
  [[nodiscard]] bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

  /// Bytes whose plain comparison agrees with compare(): equal keys for names held equal.
  [[nodiscard]] std::string sortKey(std::string_view name) const;

  /// Sorts `items` stably by the name `nameOf` gives each (computing each key once).
  template <typename T, typename NameOf>
  void stableSort(std::vector<T>& items, NameOf nameOf) const {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(sortKey(nameOf(items[i])), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
  }

 private:
  std::string localeID_;
  UCollator* collator_ = nullptr;
};

}  // namespace quorvex
