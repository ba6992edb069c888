// How reviewers are named and carried between subsystems: `ReviewerID` (provider and model joined by
// "/", the key with which findings, agent sessions and stored reviewer rows name their reviewer),
// `Reviewer` (provider, model and vendor), `VendorID` (the organisation behind a model) and
// `ReasoningEffort`. External agents are reviewers whose provider part is "acp".
//
// JSON (a stored format: the reviewer picker keeps its selection in it): `ReviewerID` and `VendorID`
// are bare strings; `Reviewer` is {"providerId":…,"model":…,"vendor":…} with all three required;
// `ReasoningEffort` is its case name. Texts compare by canonical equivalence.
//
//   Reviewer r("openai", "gpt-5", VendorID("openai"));
//   r.id().rawValue == "openai/gpt-5";  r.id().providerId() == "openai";  !r.id().isACP();
#pragma once

#include "PlatformFoundation/Json.h"

#include <array>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace quorvex {

/// A reviewer's key: by convention "<provider>/<model>", for an external agent "acp/<agent id>".
/// Nothing checks the form; any text is a valid id.
struct ReviewerID {
  /// The provider part of every external-agent reviewer.
  static constexpr std::string_view acpProviderId = "acp";

  std::string rawValue;

  explicit ReviewerID(std::string rawValue) : rawValue(std::move(rawValue)) {}
  /// `providerId` + "/" + `model`, nothing escaped.
  ReviewerID(std::string_view providerId, std::string_view model);

  /// The text before the first "/"; empty when there is none.
  [[nodiscard]] std::string providerId() const;
  /// Everything after the first "/" (further "/" included); the whole text when there is none.
  [[nodiscard]] std::string model() const;
  /// True exactly when the provider part is "acp" (case-sensitive).
  [[nodiscard]] bool isACP() const;
  /// The text itself.
  [[nodiscard]] const std::string& description() const noexcept { return rawValue; }

  friend bool operator==(const ReviewerID& a, const ReviewerID& b);
  friend std::ostream& operator<<(std::ostream& out, const ReviewerID& id) { return out << id.rawValue; }
};

/// The organisation behind a model ("openai", "anthropic", …); any text is valid.
struct VendorID {
  std::string rawValue;

  explicit VendorID(std::string rawValue) : rawValue(std::move(rawValue)) {}

  /// The vendor "unknown", used wherever a model's vendor cannot be determined.
  [[nodiscard]] static VendorID unknown() { return VendorID("unknown"); }
  [[nodiscard]] const std::string& description() const noexcept { return rawValue; }

  friend bool operator==(const VendorID& a, const VendorID& b);
  friend std::ostream& operator<<(std::ostream& out, const VendorID& id) { return out << id.rawValue; }
};

/// One model of one provider, or one external agent, taking part in a review.
struct Reviewer {
  /// The provider that serves the model ("acp" for external agents).
  std::string providerId;
  /// The model (for an external agent, the agent's identifier).
  std::string model;
  VendorID vendor;

  Reviewer(std::string providerId, std::string model, VendorID vendor)
      : providerId(std::move(providerId)), model(std::move(model)), vendor(std::move(vendor)) {}

  /// `providerId` + "/" + `model`. Two reviewers that differ only in vendor share an id but are unequal.
  [[nodiscard]] ReviewerID id() const { return ReviewerID(providerId, model); }

  friend bool operator==(const Reviewer& a, const Reviewer& b);
};

/// How much reasoning a reviewer is asked for.
enum class ReasoningEffort { low, medium, high };

template <>
struct JsonEnumNames<ReasoningEffort> {
  static constexpr std::array names{"low", "medium", "high"};
};

/// Every reasoning effort in declaration order.
inline constexpr std::array<ReasoningEffort, 3> allReasoningEfforts{ReasoningEffort::low, ReasoningEffort::medium,
                                                                   ReasoningEffort::high};

[[nodiscard]] std::size_t hashValue(const ReviewerID& value);
[[nodiscard]] std::size_t hashValue(const VendorID& value);
[[nodiscard]] std::size_t hashValue(const Reviewer& value);

template <>
struct JsonCoding<ReviewerID> {
  static ReviewerID decode(const Json& value, std::string_view path);
  static Json encode(const ReviewerID& id);
};

template <>
struct JsonCoding<VendorID> {
  static VendorID decode(const Json& value, std::string_view path);
  static Json encode(const VendorID& id);
};

template <>
struct JsonCoding<Reviewer> {
  static Reviewer decode(const Json& value, std::string_view path);
  static Json encode(const Reviewer& reviewer);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::ReviewerID> {
  std::size_t operator()(const quorvex::ReviewerID& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::VendorID> {
  std::size_t operator()(const quorvex::VendorID& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::Reviewer> {
  std::size_t operator()(const quorvex::Reviewer& v) const { return quorvex::hashValue(v); }
};
