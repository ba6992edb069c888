/*
 * Turns a review and a given moment into the strings and the pulse of a row, without keeping state
 * or reading the clock. inlineReviewTitle() and inlineReviewSubtitle() work as a pair: both test
 * trimmedTitle(), and what the first line already says is left out of the second. Long texts are
 * cut before they are joined, so the length of a label stays bounded.
 */
#include "FeaturesRepos/ReviewRowText.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace quorvex {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool allHex(std::string_view text) { return std::all_of(text.begin(), text.end(), isHex); }

/// The text cut after kMaxRowTextCharacters code points, with "…" when cut; only that prefix is read.
std::string rowText(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them means the cut below falls on
    // the first byte of a character and never splits one; a text of exactly 300 characters comes
    // back whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters == kMaxRowTextCharacters) return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
    ++characters;
  }
  return std::string(text);
}

std::string trimmedTitle(const Review& review) {
  if (!review.title) return {};
  std::string_view title = *review.title;
  // Leading blanks of any length would push the title out of the part that is kept.
  const auto start = title.find_first_not_of(" \t\n\r\v\f");
  if (start == std::string_view::npos) return {};
  // Trimming again also drops Unicode blanks, so a title made of no-break spaces comes out empty
  // and counts as untitled.
  return QString::fromStdString(rowText(title.substr(start))).trimmed().toStdString();
}

std::optional<std::string> singleCommit(const Review& review) {
  if (review.branchHead == workingTreeHead) return std::nullopt;
  return Review::commitSha(review.branchBase, review.branchHead);
}

constexpr std::string_view middleDot = " \xC2\xB7 ";
constexpr std::string_view rightArrow = " \xE2\x86\x92 ";

}  // namespace

std::string shortRef(std::string_view ref) {
  if (ref == workingTreeHead || ref == "HEAD") return std::string(ref);
  if (ref.size() >= 9 && allHex(ref)) return std::string(ref.substr(0, 8));
  // Ten characters are nine digits and the caret: "0123456789^" becomes "01234567^", while eight
  // digits with a caret pass through unchanged.
  if (ref.size() >= 10 && ref.back() == '^' && allHex(ref.substr(0, ref.size() - 1))) {
    return std::string(ref.substr(0, 8)) + "^";
  }
  return rowText(ref);
}

std::string reviewLabel(const Review& review) {
  if (const auto sha = singleCommit(review)) return shortRef(*sha);
  return shortRef(review.branchBase) + std::string(rightArrow) + shortRef(review.branchHead);
}

std::string relativeTimeLabel(Timestamp date, Timestamp now) {
  using namespace std::chrono;
  const auto difference = duration_cast<seconds>(now - date).count();
  const auto magnitude = difference < 0 ? -difference : difference;
  if (magnitude < 60) return "just now";
  struct Unit {
    std::int64_t seconds;
    const char* one;
    const char* many;
  };
  static constexpr Unit units[] = {
      {365LL * 86400, "yr.", "yr."}, {30LL * 86400, "mo.", "mo."}, {7LL * 86400, "wk.", "wk."},
      {86400, "day", "days"},        {3600, "hr.", "hr."},         {60, "min.", "min."},
  };
  // Largest unit first, and the first that fits wins with its count rounded down: 13 days is
  // 1123200 s, over one week of 604800 s, so "1 wk. ago".
  for (const Unit& unit : units) {
    if (magnitude < unit.seconds) continue;
    const auto count = magnitude / unit.seconds;
    const std::string amount = std::to_string(count) + " " + (count == 1 ? unit.one : unit.many);
    return difference > 0 ? amount + " ago" : "in " + amount;
  }
  return "just now";
}

std::string inlineReviewTitle(const Review& review) {
  std::string title = trimmedTitle(review);
  return title.empty() ? shortRef(review.branchHead) : title;
}

std::string inlineReviewSubtitle(const Review& review, Timestamp now) {
  const std::string time = relativeTimeLabel(review.createdAt, now);
  if (!trimmedTitle(review).empty()) return reviewLabel(review) + std::string(middleDot) + time;
  if (singleCommit(review)) return time;
  // The head already stands in as the title here, so only the base is added.
  return shortRef(review.branchBase) + std::string(middleDot) + time;
}

PulsePhase pulsePhase(Timestamp now) {
  const double t = secondsSinceReferenceDate(now);
  double cycle = std::fmod(t, 1.2);
  // fmod keeps the sign of its first operand, so moments before the reference date need shifting
  // into 0 to 1.2.
  if (cycle < 0) cycle += 1.2;
  const double c = std::cos(cycle / 1.2 * 2 * std::numbers::pi);
  // At the start of a cycle c is 1, giving scale 0.85 and opacity 0.70; halfway, at 0.6 s, c is
  // -1, giving 1.25 and 0.35.
  return PulsePhase{0.85 + 0.2 * (1 - c), 0.35 + 0.175 * (1 + c)};
}

}  // namespace quorvex
