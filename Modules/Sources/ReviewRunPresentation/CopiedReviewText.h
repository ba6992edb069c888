// What a "Copy as Markdown" button copies: a fixed text (held once, as UTF-8), or a text made from the
// review's data each time it is copied, so that a review of many notes keeps no copy of its Markdown
// while it is shown. Empty when there is nothing to copy (then no button is shown).
//
//   CopiedReviewText fixed = QStringLiteral("# AI review");
//   auto made = CopiedReviewText::made([&] { return markdownOf(review); }, !review.empty());
#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace quorvex {

class CopiedReviewText {
 public:
  CopiedReviewText() = default;
  CopiedReviewText(std::string text) : fixed_(std::move(text)) {}  // NOLINT: a text converts
  CopiedReviewText(const char* text) : fixed_(text) {}             // NOLINT: a text converts
  CopiedReviewText(const QString& text) : fixed_(text.toStdString()) {}  // NOLINT: a text converts

  /// A text `make` gives when copied; `present` says whether there is one (false: no button).
  [[nodiscard]] static CopiedReviewText made(std::function<std::string()> make, bool present) {
    CopiedReviewText text;
    if (present && make) text.make_ = std::make_shared<const std::function<std::string()>>(std::move(make));
    return text;
  }

  [[nodiscard]] bool isEmpty() const noexcept { return make_ == nullptr && fixed_.empty(); }
  /// The bytes held now: the fixed text's; none for a made text until it is copied, and none after.
  [[nodiscard]] std::size_t heldBytes() const noexcept { return fixed_.size(); }
  /// The text to copy (made now when it is made).
  [[nodiscard]] std::string utf8() const { return make_ ? (*make_)() : fixed_; }
  [[nodiscard]] QString text() const { return QString::fromStdString(utf8()); }

 private:
  std::string fixed_;
  // Shared by the copies of the inputs that carry it.
  std::shared_ptr<const std::function<std::string()>> make_;
};

}  // namespace quorvex
