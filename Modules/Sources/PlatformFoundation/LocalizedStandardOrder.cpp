/*
 * Wraps an ICU collator as a name order that treats digit runs as numbers and ignores case and
 * width. Each object configures its collator in the constructor and only reads it afterwards,
 * through compare() for one pair or sortKey() for bytes that can be compared many times. One
 * shared order per process sits behind a mutex; callers receive shared pointers, so replacing it
 * leaves an order already in use alive.
 */
#include "PlatformFoundation/LocalizedStandardOrder.h"

#include "PlatformFoundation/Text.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <limits>
#include <mutex>
#include <stdexcept>

namespace quorvex {

namespace {

// A function-local static is built on first use, so current() also works from constructors of
// other static objects.
std::mutex& currentMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const LocalizedStandardOrder>& currentOrder() {
  static std::shared_ptr<const LocalizedStandardOrder> order;
  return order;
}

// ICU takes int32_t lengths and reads -1 as "null-terminated", so a bare cast of 4294967295 would
// make it run past the view.
int32_t checkedLength(std::size_t length) {
  if (length > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("name too long to collate");
  }
  return static_cast<int32_t>(length);
}

}  // namespace

LocalizedStandardOrder::LocalizedStandardOrder(const std::string& localeID) {
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open(localeID.empty() ? nullptr : localeID.c_str(), &status);
  if (U_FAILURE(status) || collator_ == nullptr) {
    throw std::runtime_error(std::string("ucol_open failed: ") + u_errorName(status));
  }
  localeID_ = localeID.empty() ? std::string(uloc_getDefault()) : localeID;
  // File-manager order: digit runs by value ("file9" before "file10"); secondary strength lets
  // accents count but not letter case or width, which are tertiary differences in ICU.
  ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  ucol_setStrength(collator_, UCOL_SECONDARY);
  if (U_FAILURE(status)) {
    // A throwing constructor never reaches the destructor, so the collator must be closed here.
    ucol_close(collator_);
    throw std::runtime_error(std::string("ucol_setAttribute failed: ") + u_errorName(status));
  }
}

LocalizedStandardOrder::~LocalizedStandardOrder() { ucol_close(collator_); }

std::shared_ptr<const LocalizedStandardOrder> LocalizedStandardOrder::current() {
  std::lock_guard lock(currentMutex());
  auto& order = currentOrder();
  if (!order) order = std::make_shared<const LocalizedStandardOrder>("");
  return order;
}

void LocalizedStandardOrder::useLocale(const std::string& localeID) {
  // Built before locking: if opening the locale throws, the previous order stays in place.
  auto order = std::make_shared<const LocalizedStandardOrder>(localeID);
  std::lock_guard lock(currentMutex());
  currentOrder() = std::move(order);
}

int LocalizedStandardOrder::compare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      ucol_strcollUTF8(collator_, a.data(), checkedLength(a.size()), b.data(), checkedLength(b.size()), &status);
  if (U_FAILURE(status)) return a.compare(b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string LocalizedStandardOrder::sortKey(std::string_view name) const {
  const std::u16string utf16 = text::toUTF16(name);
  const int32_t length = checkedLength(utf16.size());
  std::string key(64, '\0');
  for (;;) {
    // ICU returns the size needed even when the buffer is too small. A 90-byte key fails the
    // 64-byte pass, then fits after one resize.
    const int32_t needed = ucol_getSortKey(collator_, reinterpret_cast<const UChar*>(utf16.data()), length,
                                           reinterpret_cast<uint8_t*>(key.data()), checkedLength(key.size()));
    if (needed <= 0) return std::string(name);
    if (static_cast<std::size_t>(needed) <= key.size()) {
      // The count includes the terminating zero byte, which every key ends with.
      key.resize(static_cast<std::size_t>(needed) - 1);
      return key;
    }
    key.resize(static_cast<std::size_t>(needed));
  }
}

}  // namespace quorvex
