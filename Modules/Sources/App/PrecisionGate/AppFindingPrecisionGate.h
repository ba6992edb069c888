// The precision gate: an optional second opinion on every finding a review produces. A finding
// that passes the rule-based checks (FindingPrecisionGate) is shown, with the diff lines around it,
// to a small model on an OpenRouter endpoint that answers whether to keep it. Only an outright "no"
// drops a finding: when the model cannot be asked or its answer cannot be read, the finding stays.
//
//   AppFindingPrecisionGate::Resolver resolve =
//       AppFindingPrecisionGate::resolver(bundleIdentifier(), keychain, providers, settings);
//   DiffReviewRunner runner({..., .findingPrecisionGate = resolve().value_or(nullptr)});
//
// The resolver reads the settings on every call, so a change applies to the next review. It offers
// a configuration's API key only to an OpenRouter host, and only over https (plain http is accepted
// for this machine's loopback names alone): a configuration that would send the key in the clear is
// skipped, and with no other qualifying configuration the review runs without the gate, which is
// what "no gate" always means here; findings are never dropped for it.
//
// Values: the resolver and the gate may be called from any thread, also at once; each call of the
// gate makes its own request and blocks until the answer has ended or the run's token is cancelled
// (the request is then abandoned and the finding kept).
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreReviewEngine/DiffReviewRunner.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformKeychain/KeychainStore.h"
#include "ProviderKit/Provider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct URLComponents;

class AppFindingPrecisionGate {
 public:
  /// Keeps (true) or drops (false) one finding; never throws.
  using Gate = DiffReviewRunner::PrecisionGate;
  /// The gate for one review, or none.
  using Resolver = std::function<std::optional<Gate>()>;

  /// The finding as the gate model sees it: JSON members "kind", "path", "line", "severity",
  /// "title", "body" in that order, absent ones left out.
  struct EncodedFinding {
    std::string kind;
    std::optional<std::string> path;
    std::optional<std::int64_t> line;
    std::optional<std::string> severity;
    std::optional<std::string> title;
    std::string body;

    [[nodiscard]] static EncodedFinding of(const RawFinding& finding);
    friend bool operator==(const EncodedFinding&, const EncodedFinding&) = default;
  };

  /// The model's answer: "keep" must be a Bool; other members are not read.
  struct Decision {
    bool keep = true;
  };

  /// Seven lines, no final line feed.
  static const std::string systemMessage;
  static constexpr std::int64_t maxAnswerTokens = 80;
  /// Evidence limits: hunks per finding, lines per hunk.
  static constexpr std::size_t maxEvidenceHunks = 2;
  static constexpr std::size_t maxEvidenceLines = 80;

  /// The OpenRouter API host configurations are matched against (the build's
  /// QUORVEX_OPENROUTER_API_HOST, "openrouter.ai" by default).
  [[nodiscard]] static std::string_view openRouterAPIHost() noexcept;

  AppFindingPrecisionGate(std::shared_ptr<const Provider> provider, std::string model);

  /// One resolution: none when the gate is switched off in `defaults` or no provider configuration
  /// qualifies; otherwise the gate over the first that does (its host `gateHost` or a subdomain of it,
  /// a key that may be sent to it, a key stored under `bundleID`, a provider the factory makes).
  [[nodiscard]] static std::optional<Gate> makeResolver(const std::string& bundleID, const KeychainStore& keychain,
                                                        const ProviderFactory& providers,
                                                        const SettingsStore& defaults,
                                                        std::string_view gateHost = openRouterAPIHost());
  /// makeResolver bound to its inputs, for a caller that resolves once per review. `defaults` must
  /// outlive the resolver.
  [[nodiscard]] static Resolver resolver(std::string bundleID, std::shared_ptr<const KeychainStore> keychain,
                                         std::shared_ptr<const ProviderFactory> providers,
                                         const SettingsStore& defaults);

  /// Whether an API key may travel to this URL: https, or http to a loopback host ("localhost",
  /// 127.0.0.0/8, [::1]). The scheme is compared ignoring case.
  [[nodiscard]] static bool keepsKeyPrivate(const URLComponents& url);

  /// The rule-based checks (without duplicates across findings), then the model; never throws.
  [[nodiscard]] bool shouldKeep(const RawFinding& finding, const Diff& diff,
                                const CancelToken& token = {}) const noexcept;
  /// The model's `keep`. Throws the stream's error, CancellationError once `token` is cancelled, or
  /// JsonError for an answer that is not a JSON object with a Bool "keep".
  [[nodiscard]] bool askModel(const RawFinding& finding, const Diff& diff, const CancelToken& token = {}) const;
  /// The request askModel sends (a fresh request id each time).
  [[nodiscard]] ChatRequest request(const RawFinding& finding, const Diff& diff) const;

  [[nodiscard]] static std::string userMessage(const RawFinding& finding, const Diff& diff);
  [[nodiscard]] static std::string diffEvidence(const RawFinding& finding, const Diff& diff);
  /// The first 80 lines, each as its prefix (" ", "+", "-"), its new line number or "-", ": " and its text.
  [[nodiscard]] static std::string hunkEvidence(const std::vector<DiffLine>& lines);

  [[nodiscard]] const std::shared_ptr<const Provider>& provider() const noexcept { return provider_; }
  [[nodiscard]] const std::string& model() const noexcept { return model_; }

 private:
  std::shared_ptr<const Provider> provider_;
  std::string model_;
};

template <>
struct JsonCoding<AppFindingPrecisionGate::EncodedFinding> {
  static Json encode(const AppFindingPrecisionGate::EncodedFinding& finding);
};
template <>
struct JsonCoding<AppFindingPrecisionGate::Decision> {
  static AppFindingPrecisionGate::Decision decode(const Json& json, std::string_view path);
};

}  // namespace quorvex
