/*
 * Decides whether a review finding is kept, first by local rules and then by one question to a
 * model. makeResolver looks through the configured providers for one on the gate host and binds it
 * with the chosen model into a gate; without a usable one there is no gate. The gate calls
 * shouldKeep, which asks the model only about findings the local rules let pass. The question
 * carries the finding as JSON and a bounded excerpt of the diff. Errors on the way count in the
 * finding's favour.
 */
#include "App/PrecisionGate/AppFindingPrecisionGate.h"

#include "CoreReviewPromptSupport/FindingPrecisionGate.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/PromptText.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/Uuid.h"
#include "PlatformFoundation/ValueHashing.h"
#include "PlatformHTTP/URL.h"
#include "ProviderSettings/ProviderEndpointSettings.h"

#include <charconv>
#include <exception>
#include <unordered_set>
#include <utility>

#ifndef QUORVEX_OPENROUTER_API_HOST
#error "QUORVEX_OPENROUTER_API_HOST is set by the App module's CMakeLists.txt"
#endif

namespace quorvex {
namespace {

const Logger& gateLog() {
  static const Logger log(std::string(kLogSubsystem), "PrecisionGate");
  return log;
}

bool isHostOrSubdomain(const std::string& host, std::string_view gateHost) {
  if (host == gateHost) return true;
  return host.size() > gateHost.size() && host.ends_with(gateHost) && host[host.size() - gateHost.size() - 1] == '.';
}

/// Four decimal parts of 0-255 whose first is 127.
bool isIPv4Loopback(std::string_view host) {
  int parts[4];
  for (int i = 0; i < 4; ++i) {
    const auto* end = host.data() + host.size();
    auto [next, error] = std::from_chars(host.data(), end, parts[i]);
    // The limit of three characters refuses a part such as 0127, although its value would fit.
    if (error != std::errc() || next == host.data() || next - host.data() > 3 || parts[i] > 255) return false;
    host.remove_prefix(static_cast<std::size_t>(next - host.data()));
    if (i < 3) {
      if (host.empty() || host.front() != '.') return false;
      host.remove_prefix(1);
    }
  }
  // Text left after the fourth part, such as a trailing dot, means no match.
  return host.empty() && parts[0] == 127;
}

char linePrefix(DiffLine::Kind kind) {
  switch (kind) {
    case DiffLine::Kind::context:
      return ' ';
    case DiffLine::Kind::added:
      return '+';
    case DiffLine::Kind::removed:
      return '-';
  }
  return ' ';
}

bool hunkHasLine(const Hunk& hunk, std::int64_t line) {
  for (const auto& diffLine : hunk.lines) {
    if (diffLine.newLine == line || diffLine.oldLine == line) return true;
  }
  return false;
}

}  // namespace

// Only "keep" is decoded from the answer; the reason and the confidence do not affect the outcome.
// Its name here and in the Decision decoder at the end must change together.
const std::string AppFindingPrecisionGate::systemMessage =
    "You are a precision gate for AI code review findings.\n"
    "\n"
    "Return only JSON:\n"
    R"({"keep":true|false,"reason":"concrete_issue|unsupported|speculative|style_only|multi_issue|not_actionable","confidence":0.0})"
    "\n"
    "\n"
    "Reject only obvious false positives. Keep a finding when it describes a plausible concrete issue grounded in "
    "the supplied diff.\n"
    "Do not rewrite the finding.";

std::string_view AppFindingPrecisionGate::openRouterAPIHost() noexcept { return QUORVEX_OPENROUTER_API_HOST; }

// These six fields are all the model sees of a finding; a field added to RawFinding reaches it
// only once it is added here and to the encoder below.
AppFindingPrecisionGate::EncodedFinding AppFindingPrecisionGate::EncodedFinding::of(const RawFinding& finding) {
  return {finding.kind, finding.path, finding.line, finding.severity, finding.title, finding.body};
}

AppFindingPrecisionGate::AppFindingPrecisionGate(std::shared_ptr<const Provider> provider, std::string model)
    : provider_(std::move(provider)), model_(std::move(model)) {}

// Accepts https for any host, but plain http only for this machine's own loopback names, where the
// request does not cross a network. Other schemes, and a URL without a scheme or host, are
// refused.
bool AppFindingPrecisionGate::keepsKeyPrivate(const URLComponents& url) {
  if (!url.scheme || !url.host) return false;
  const auto scheme = text::lowercased(*url.scheme);
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  // The host as written (percent-encoded): an encoded loopback name is not recognised, and refused.
  const auto host = text::lowercased(*url.host);
  return host == "localhost" || host == "[::1]" || isIPv4Loopback(host);
}

// Takes the configurations in order and builds the gate from the first that passes every test:
// host, transport, key and provider creation. A failed test moves on to the next configuration
// instead of ending the search. The gate holds its own provider and model and captures none of the
// references passed in.
std::optional<AppFindingPrecisionGate::Gate> AppFindingPrecisionGate::makeResolver(const std::string& bundleID,
                                                                                   const KeychainStore& keychain,
                                                                                   const ProviderFactory& providers,
                                                                                   const SettingsStore& defaults,
                                                                                   std::string_view gateHost) {
  if (!ReviewPrecisionGateSettings::isEnabled(defaults)) return std::nullopt;
  auto model = ReviewPrecisionGateSettings::model(defaults);
  const auto wantedHost = text::lowercased(gateHost);

  for (const auto& configuration : ProviderEndpointSettings::loadConfigurations(defaults)) {
    const auto baseURL = ProviderEndpointSettings::baseURL(configuration);
    if (!baseURL) continue;
    const auto url = URLComponents::parse(*baseURL);
    if (!url || !url->host || url->host->empty()) continue;
    if (!isHostOrSubdomain(text::lowercased(*url->host), wantedHost)) continue;
    // Tested before the keychain is read, so no key is fetched for a URL it may not be sent to.
    if (!keepsKeyPrivate(*url)) {
      gateLog().notice("precision gate: skipped provider \"{}\": its base URL {} is not https, so its API key "
                       "would be sent in the clear",
                       configuration.displayName, *baseURL);
      continue;
    }

    std::optional<std::string> key;
    try {
      key = keychain.readString(bundleID, configuration.keychainAccount);
    } catch (...) {
      // An unreadable key rules out this provider only; a later one may still serve.
      continue;
    }
    // A key of nothing but blanks counts as missing. Trimming serves this test alone: the key is
    // passed on as stored.
    if (!key || text::trim(*key, text::TrimSet::whitespacesAndNewlines).empty()) continue;
    auto provider = providers.makeProvider(configuration.id, *key, baseURL);
    if (!provider) continue;

    // Moving the model out inside the loop is sound because this path returns; every continue lies
    // above it.
    return Gate([gate = AppFindingPrecisionGate(std::move(provider), std::move(model))](
                    const RawFinding& finding, const Diff& diff,
                    const CancelToken& token) { return gate.shouldKeep(finding, diff, token); });
  }
  return std::nullopt;
}

AppFindingPrecisionGate::Resolver AppFindingPrecisionGate::resolver(std::string bundleID,
                                                                    std::shared_ptr<const KeychainStore> keychain,
                                                                    std::shared_ptr<const ProviderFactory> providers,
                                                                    const SettingsStore& defaults) {
  // Nothing is looked up until the resolver is called, so each call sees the settings and keys of
  // that moment. The settings are captured by reference and must outlive the resolver; the
  // keychain and the factory are shared and must not be null, as they are dereferenced unchecked.
  return [bundleID = std::move(bundleID), keychain = std::move(keychain), providers = std::move(providers),
          &defaults]() { return makeResolver(bundleID, *keychain, *providers, defaults); };
}

bool AppFindingPrecisionGate::shouldKeep(const RawFinding& finding, const Diff& diff,
                                         const CancelToken& token) const noexcept {
  try {
    std::unordered_set<std::string> seen;
    // A result from the local rules means rejection, which saves the model call. The set is new
    // for each call, so nothing carries over from one finding to the next.
    if (FindingPrecisionGate::evaluate(finding, &diff, seen)) return false;
    return askModel(finding, diff, token);
  } catch (...) {
    // Whatever is thrown by the rules, the stream or the decoding ends here. A gate that cannot
    // decide must not lose a finding.
    return true;
  }
}

ChatRequest AppFindingPrecisionGate::request(const RawFinding& finding, const Diff& diff) const {
  ChatRequest request;
  request.model = model_;
  request.messages = {ChatMessage{.role = ChatRole::system, .content = systemMessage},
                      ChatMessage{.role = ChatRole::user, .content = userMessage(finding, diff)}};
  // Zero keeps the verdicts as repeatable as the model allows.
  request.temperature = 0.0;
  request.maxTokens = maxAnswerTokens;
  request.responseFormat = ResponseFormat::jsonObject;
  request.promptCachingPolicy = PromptCachingPolicy::automatic;
  // No retries: a failed request ends in shouldKeep's catch, so it costs one unfiltered finding,
  // not a longer wait.
  request.metadata = RequestMetadata{.requestId = Uuid::random().string(), .maxRetries = 0};
  return request;
}

bool AppFindingPrecisionGate::askModel(const RawFinding& finding, const Diff& diff, const CancelToken& token) const {
  // Leaving early ends the stream, which cancels its request.
  auto stream = provider_->stream(request(finding, diff));
  std::string reply;
  while (auto chunk = stream.next(token)) {
    // The JSON may arrive cut anywhere, say as {"ke and ep":false}, so the text is gathered and
    // decoded only after the stream ends. Chunks of other kinds are passed over.
    if (chunk->kind() == ChatChunk::Kind::text) reply += chunk->fragment();
  }
  return decodeJsonText<Decision>(reply).keep;
}

std::string AppFindingPrecisionGate::userMessage(const RawFinding& finding, const Diff& diff) {
  std::string encoded;
  try {
    encoded = writeJson(encodeJson(EncodedFinding::of(finding)));
  } catch (const std::exception&) {
    // If the finding cannot be encoded, the question still goes out with the diff evidence and an
    // empty object.
    encoded = "{}";
  }
  return "Finding:\n" + encoded + "\n\nDiff evidence:\n" + diffEvidence(finding, diff);
}

// Gives the model what the finding can be checked against. Without a path that is the list of
// changed files, with a path outside the diff a sentence saying so, and otherwise the hunks around
// the finding's line.
std::string AppFindingPrecisionGate::diffEvidence(const RawFinding& finding, const Diff& diff) {
  if (!finding.path) {
    std::string list;
    for (const auto& file : diff.files) {
      if (!list.empty()) list += '\n';
      list += "- " + promptLine(file.path);
    }
    return list;
  }
  const DiffFile* file = nullptr;
  for (const auto& candidate : diff.files) {
    if (textEqual(candidate.path, *finding.path)) {
      file = &candidate;
      break;
    }
  }
  if (file == nullptr) return "File not present in diff: " + promptLine(*finding.path);

  std::vector<const Hunk*> chosen;
  for (const auto& hunk : file->hunks) {
    // Tested before adding, so the limit is never exceeded. A finding without a line takes the
    // file's first hunks up to that limit.
    if (chosen.size() == maxEvidenceHunks) break;
    if (!finding.line || hunkHasLine(hunk, *finding.line)) chosen.push_back(&hunk);
  }
  if (chosen.empty() && !file->hunks.empty()) chosen.push_back(&file->hunks.front());

  std::string evidence;
  for (const auto* hunk : chosen) {
    if (!evidence.empty()) evidence += '\n';
    evidence += hunkEvidence(hunk->lines);
  }
  return evidence;
}

std::string AppFindingPrecisionGate::hunkEvidence(const std::vector<DiffLine>& lines) {
  std::string evidence;
  // The limit applies to each hunk by itself, and lines beyond it are dropped without a mark.
  const auto count = std::min(lines.size(), maxEvidenceLines);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& line = lines[i];
    if (i > 0) evidence += '\n';
    evidence += linePrefix(line.kind);
    evidence += line.newLine ? std::to_string(*line.newLine) : "-";
    evidence += ": ";
    evidence += line.text;
  }
  return evidence;
}

Json JsonCoding<AppFindingPrecisionGate::EncodedFinding>::encode(const AppFindingPrecisionGate::EncodedFinding& finding) {
  JsonObjectWriter writer;
  writer.set("kind", finding.kind);
  writer.setOptional("path", finding.path);
  writer.setOptional("line", finding.line);
  writer.setOptional("severity", finding.severity);
  writer.setOptional("title", finding.title);
  writer.set("body", finding.body);
  return writer.take();
}

AppFindingPrecisionGate::Decision JsonCoding<AppFindingPrecisionGate::Decision>::decode(const Json& json,
                                                                                         std::string_view path) {
  JsonObjectReader reader(json, std::string(path));
  // The field is required, so an answer without it is an error, which shouldKeep turns into
  // keeping the finding.
  return {reader.required<bool>("keep")};
}

}  // namespace quorvex
