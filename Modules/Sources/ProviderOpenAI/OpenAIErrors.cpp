// Error mapping and parameter resends of OpenAIProvider: what a refused answer means, and which
// parameter may be dropped before the request is sent again.
#include "ProviderOpenAI/OpenAIProvider.h"

#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Text.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <vector>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace quorvex {

namespace {

std::string_view trimmed(std::string_view text) { return text::trim(text, text::TrimSet::whitespacesAndNewlines); }

// Works on ASCII letters alone and ignores the locale, so the bytes of a multi-byte UTF-8
// character pass unchanged and offsets stay those of the original text.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The first occurrence of the ASCII `needle` in `haystack`, ASCII case ignored.
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return std::string_view::npos;
  // The last start tried is the haystack's size minus the needle's, which keeps `haystack[i + j]`
  // in range.
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < needle.size(); ++j) {
      // The haystack alone is lowered here, so the caller must pass the needle in lower case
      // already; a capital in it would never match.
      if (asciiLower(haystack[i + j]) != needle[j]) {
        match = false;
        break;
      }
    }
    if (match) return i;
  }
  return std::string_view::npos;
}

// The gate for both kinds of resend, `retryWithoutParameter` and `shouldDropStreamOptions`: any
// other status leaves the request as it was.
bool isRefusalOfParameters(int statusCode) { return statusCode == 400 || statusCode == 422; }

// The "code" and "type" of {"error": {…}} (or of the top level) in lower case, numbers left out, and
// whether it carries moderation metadata (OpenRouter's "flagged_input" or "reasons").
struct ErrorMarkers {
  std::vector<std::string> codes;
  bool moderationMetadata = false;
};

// Gathers from the top level and from an `error` object into one list, reading "status" as well as
// "code" and "type". A body that is no JSON object gives empty markers, so `refusalCause` then
// rests on the status and the message text.
ErrorMarkers errorMarkers(std::string_view body) {
  ErrorMarkers markers;
  const auto json = tryParseJson(trimmed(body));
  if (!json || !json->is_object()) return markers;
  auto collect = [&](const Json& object) {
    for (const char* key : {"code", "type", "status"}) {
      auto it = object.find(key);
      if (it != object.end() && it->is_string()) markers.codes.push_back(text::lowercased(it->get_ref<const std::string&>()));
    }
    if (auto it = object.find("metadata"); it != object.end() && it->is_object()) {
      markers.moderationMetadata = it->contains("flagged_input") || it->contains("reasons");
    }
  };
  collect(*json);
  if (auto it = json->find("error"); it != json->end() && it->is_object()) collect(*it);
  return markers;
}

}  // namespace

// Looks for a cause in this order: quota, region, moderation; the first match wins. `mapHTTPError`
// asks here before its own tests on 403 and 429, so `none` means the plain meaning of the status
// holds: a 429 without quota marks stays a rate limit, a 403 without marks stays unauthorized.
OpenAIProvider::RefusalCause OpenAIProvider::refusalCause(int statusCode, std::string_view body) {
  if (statusCode != 402 && statusCode != 403 && statusCode != 429 && statusCode != 400) return RefusalCause::none;
  const ErrorMarkers markers = errorMarkers(body);
  auto hasCode = [&](std::initializer_list<std::string_view> names) {
    return std::any_of(markers.codes.begin(), markers.codes.end(), [&](const std::string& code) {
      return std::find(names.begin(), names.end(), code) != names.end();
    });
  };
  // Searches the whole message and not the excerpt, whose cut at 300 characters could hide a
  // telling phrase. The cap of 2000 bytes bounds the work; it may split a character, which does no
  // harm since this copy is searched and not shown.
  const std::string message = text::lowercased(wholeProviderMessage(body).value_or(std::string()).substr(0, 2000));
  auto says = [&](std::string_view words) { return message.find(words) != std::string::npos; };
  // A 402 is payment required (OpenRouter's "Insufficient credits", DeepSeek's "Insufficient Balance").
  if (statusCode == 402) return RefusalCause::quota;
  // The codes count for 400, 403 and 429, the phrases for 429 alone. A 400 with type
  // "insufficient_quota" is a quota refusal; a 400 that merely says "insufficient balance" is not.
  if (hasCode({"insufficient_quota", "billing_hard_limit_reached", "insufficient_balance", "quota_exceeded"}) ||
      (statusCode == 429 && (says("exceeded your current quota") || says("insufficient credit") ||
                             says("insufficient balance") || says("check your plan and billing")))) {
    return RefusalCause::quota;
  }
  // A 400 was let in for the quota codes alone; its text must not be read as a region or
  // moderation refusal.
  if (statusCode == 400) return RefusalCause::none;
  if (statusCode == 403) {
    if (hasCode({"unsupported_country_region_territory", "unsupported_country", "unsupported_region"}) ||
        says("country, region, or territory not supported") || says("not available in your region") ||
        says("unsupported_country_region_territory")) {
      return RefusalCause::region;
    }
    if (markers.moderationMetadata ||
        hasCode({"moderation", "moderation_blocked", "content_policy_violation", "content_filter", "flagged"}) ||
        says("moderation") || says("was flagged")) {
      return RefusalCause::moderation;
    }
  }
  return RefusalCause::none;
}

namespace {

}  // namespace

// A "param" inside `error` goes before one at the top level. Example: "body.temperature" gives
// "temperature"; an absent or blank value gives none.
std::optional<std::string> OpenAIProvider::rejectedParameter(std::string_view body) {
  auto envelope = ProviderErrorEnvelope::decodeLenient(body);
  if (!envelope) return std::nullopt;
  std::optional<std::string> param;
  if (envelope->error && envelope->error->param) {
    param = envelope->error->param;
  } else {
    param = envelope->param;
  }
  if (!param) return std::nullopt;
  const std::string_view name = trimmed(*param);
  std::optional<std::string> last;
  std::size_t start = 0;
  // `start` may equal the size, which happens after a trailing separator: "temperature/" sets
  // `last` at 11, goes on at 12, finds an empty segment and ends with "temperature" kept. Empty
  // segments never replace `last`.
  while (start <= name.size()) {
    const std::size_t separator = name.find_first_of("/.", start);
    const std::size_t end = separator == std::string_view::npos ? name.size() : separator;
    if (end > start) last = std::string(name.substr(start, end - start));
    if (separator == std::string_view::npos) break;
    start = separator + 1;
  }
  return last;
}

// Tests the start of the full parameter path and not the result of `rejectedParameter`, which
// would cut "response_format.type" down to "type".
bool OpenAIProvider::rejectsResponseFormat(std::string_view body) {
  if (auto envelope = ProviderErrorEnvelope::decodeLenient(body)) {
    const std::optional<std::string>& param =
        envelope->error && envelope->error->param ? envelope->error->param : envelope->param;
    if (param && trimmed(*param).starts_with("response_format")) return true;
  }
  // LM Studio names it only in its sentence: "'response_format.type' must be 'json_schema' or 'text'".
  const auto message = providerMessage(body);
  // Reached also when "param" names something else. The text searched is the excerpt, so a mention
  // beyond its cut does not count.
  return message && message->find("response_format") != std::string::npos;
}

// A branch is taken only if the request still has the field it clears. A returned copy therefore
// differs from `request`, and feeding it back here can drop at most three fields before the answer
// is none.
std::optional<ChatRequest> OpenAIProvider::retryWithoutParameter(int statusCode, std::string_view body,
                                                                 const ChatRequest& request) {
  if (!isRefusalOfParameters(statusCode)) return std::nullopt;
  // A server that refuses the JSON response format is asked again without one: the prompt asks
  // for JSON all the same.
  if (request.responseFormat && rejectsResponseFormat(body)) {
    ChatRequest copy = request;
    copy.responseFormat.reset();
    return copy;
  }
  // Comes after the response format test, because that refusal may name its parameter in the
  // sentence alone, where there is no "param" to read.
  const auto param = rejectedParameter(body);
  if (!param) return std::nullopt;
  if (*param == "temperature" && request.temperature) {
    ChatRequest copy = request;
    copy.temperature.reset();
    return copy;
  }
  // The bodies have both a `reasoning_effort` field and a `reasoning` object, so a refusal under
  // either name clears the one request field.
  if ((*param == "reasoning_effort" || *param == "reasoning") && request.reasoningEffort) {
    ChatRequest copy = request;
    copy.reasoningEffort.reset();
    return copy;
  }
  return std::nullopt;
}

// Answers yes or no instead of returning a changed request, since usage reporting is an argument
// of `makeChatRequestBody` and not cleared on the `ChatRequest`. Both names are needed:
// "stream_options.include_usage" arrives here as "include_usage".
bool OpenAIProvider::shouldDropStreamOptions(int statusCode, std::string_view body) {
  if (!isRefusalOfParameters(statusCode)) return false;
  const auto param = rejectedParameter(body);
  return param && (*param == "stream_options" || *param == "include_usage");
}

// Three outcomes: none when the body reports no invalid model, an empty string when it does but
// has no message, else the name or, failing that, the whole message. Callers must test for
// presence, not for emptiness.
std::optional<std::string> OpenAIProvider::modelNotFoundName(std::string_view body) {
  auto envelope = OpenAIModelErrorEnvelope::decodeLenient(body);
  if (!envelope) return std::nullopt;
  // Type and message are chosen separately, so one may come from `error` and the other from the
  // top level.
  const std::optional<std::string>& type =
      envelope->error && envelope->error->type ? envelope->error->type : envelope->type;
  const std::optional<std::string>& message =
      envelope->error && envelope->error->message ? envelope->error->message : envelope->message;

  // The type must match exactly, while the message is compared without regard to case and must
  // begin with the words.
  const bool invalidModel =
      (type && *type == "invalid_model") || (message && text::lowercased(*message).starts_with("invalid model"));
  if (!invalidModel) return std::nullopt;
  if (!message || message->empty()) return std::string();

  // With a matching type the words may stand anywhere: "Request failed: Invalid model: foo-1"
  // still gives "foo-1". The search runs on the original message, so the offset fits it and the
  // name keeps its capitals.
  const std::size_t found = findIgnoringCase(*message, "invalid model");
  if (found == std::string::npos) return *message;
  std::string_view rest = std::string_view(*message).substr(found + std::string_view("invalid model").size());
  while (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) rest.remove_prefix(1);
  rest = trimmed(rest);
  // "Invalid model:" alone leaves nothing to cut out, so the message itself stands in for the
  // name.
  if (rest.empty()) return *message;
  return std::string(rest);
}

bool OpenAIProvider::looksLikeHTML(std::string_view body) {
  // Only the first few characters decide; the rest of a long page is never looked at.
  std::string_view head = trimmed(body);
  // The cut to 800 bytes comes first, so that graphemes are counted over a short piece. It may
  // split a character, which cannot disturb the comparison with the start of the text.
  head = text::prefixGraphemes(head.substr(0, std::min<std::size_t>(head.size(), 800)), 200);
  const std::string lowered = text::lowercased(head);
  return lowered.starts_with("<!doctype html") || lowered.starts_with("<html");
}

namespace {

// A whole decimal number written without blanks, read in the C locale; none otherwise.
std::optional<double> plainNumber(const std::string& value) {
  // Needed because `strtod_l` consumes nothing of an empty string, which would satisfy the end
  // test below and read as zero.
  if (value.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(value.front());
  // `strtod_l` skips leading blanks by itself, so they have to be refused beforehand; the range
  // from tab to carriage return covers the ASCII control blanks.
  if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
  // Made once and kept for the life of the process. Under the process locale a decimal comma could
  // make "1.5" stop at the point.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double number = strtod_l(value.c_str(), &end, cLocale);
  // The number must reach the end of the value: "120 s" stops after 120 and gives none.
  if (end != value.c_str() + value.size()) return std::nullopt;
  // `strtod_l` also reads "inf" and "nan", which are no usable waits.
  if (!std::isfinite(number) || number < 0) return std::nullopt;
  // Turns negative zero, which passes the test above, into plain zero.
  return number == 0 ? 0.0 : number;
}

// An HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT", RFC 9110's preferred form) as seconds from now;
// none when it is not one. A date already past is a wait of zero.
std::optional<double> secondsUntilHTTPDate(const std::string& value) {
  static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char weekday[4] = {};
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  int consumed = 0;
  // `%n` is not counted among the 7 conversions and is reached only after "GMT" has matched.
  // Without that zone `consumed` stays 0 and the size test refuses the value, as it does for text
  // after the zone. The widths of 3 leave room for the terminating zero in the 4-byte buffers.
  if (std::sscanf(value.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%n", weekday, &day, month, &year, &hour, &minute,
                  &second, &consumed) != 7 ||
      static_cast<std::size_t>(consumed) != value.size() || weekday[0] == '\0') {
    return std::nullopt;
  }
  const auto found = std::find(months.begin(), months.end(), std::string_view(month));
  // A second of 60 is allowed for leap seconds.
  if (found == months.end() || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) {
    return std::nullopt;
  }
  std::tm time{};
  // `tm_year` counts from 1900 and `tm_mon` from 0: 21 Oct 2015 becomes year 115, month 9.
  time.tm_year = year - 1900;
  time.tm_mon = static_cast<int>(found - months.begin());
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  // `timegm` reads the fields as UTC, as GMT demands; `mktime` would shift the wait by the local
  // zone.
  const std::time_t at = timegm(&time);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  const double wait = std::difftime(at, std::time(nullptr));
  return wait > 0 ? wait : 0.0;
}

}  // namespace

// A Retry-After that is neither number nor date does not end the search; the millisecond header is
// still tried. Zero is a present result, distinct from none.
std::optional<double> OpenAIProvider::retryAfterSeconds(const HttpHeaders& headers) {
  if (const auto value = headers.value("Retry-After"); value && !value->empty()) {
    if (auto seconds = plainNumber(*value)) return seconds;
    if (auto seconds = secondsUntilHTTPDate(*value)) return seconds;
  }
  // OpenAI's and Azure's own header, in milliseconds, sent also without Retry-After.
  if (const auto value = headers.value("retry-after-ms")) {
    // "1500" gives 1.5 seconds.
    if (auto milliseconds = plainNumber(*value)) return *milliseconds / 1000.0;
  }
  return std::nullopt;
}

// With a limit of 300, at most 4816 bytes and 1201 graphemes of the text are looked at.
std::string OpenAIProvider::excerpt(std::string_view text) {
  // Looked at by its start only: a huge body is never walked whole.
  // Blanks are made one space after the cut: a head of four times the excerpt leaves room for them.
  const std::string_view head = text::prefixGraphemes(
      text.substr(0, std::min(text.size(), 16 * excerptCharacters + 16)), 4 * excerptCharacters + 1);
  std::string line;
  line.reserve(head.size());
  bool blank = false;
  // Going byte by byte is sound in UTF-8, since these blanks are ASCII and do not occur inside a
  // multi-byte character.
  for (const char c : head) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
    if (space) {
      // A blank is noted and written only before the next visible byte, so leading and trailing
      // ones vanish: " a \n b " becomes "a b".
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  // The first test marks text beyond the head as cut off, even when the squeezed line is short.
  // The cut keeps 299 characters, which leaves one for the ellipsis.
  if (head.size() < text.size() || text::graphemeCount(line) > excerptCharacters) {
    line = std::string(text::prefixGraphemes(line, excerptCharacters - 1));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += "\u2026";
  }
  return line;
}

std::optional<std::string> OpenAIProvider::providerMessage(std::string_view body) {
  auto message = wholeProviderMessage(body);
  if (!message) return std::nullopt;
  return excerpt(*message);
}

// Tries an `error` string, `error.message`, then the top-level `message` and `detail`; JSON with
// none of them is quoted as it stands.
std::optional<std::string> OpenAIProvider::wholeProviderMessage(std::string_view body) {
  const std::string_view text = trimmed(body);
  if (text.empty()) return std::nullopt;
  if (looksLikeHTML(text)) return std::string("The provider answered with a web page instead of an API response.");
  if (auto json = tryParseJson(text); json && json->is_object()) {
    // A blank string counts as absent, so the search moves on to the next place.
    const auto stringAt = [](const Json& object, const char* key) -> std::optional<std::string> {
      auto it = object.find(key);
      if (it == object.end() || !it->is_string()) return std::nullopt;
      std::string value(trimmed(it->get_ref<const std::string&>()));
      if (value.empty()) return std::nullopt;
      return value;
    };
    if (auto it = json->find("error"); it != json->end()) {
      if (it->is_string() && !trimmed(it->get_ref<const std::string&>()).empty()) {
        return std::string(trimmed(it->get_ref<const std::string&>()));
      }
      if (it->is_object()) {
        if (auto message = stringAt(*it, "message")) return message;
      }
    }
    if (auto message = stringAt(*json, "message")) return message;
    if (auto detail = stringAt(*json, "detail")) return detail;
  }
  return std::string(text);
}

// The order matters: a body that reports an invalid model decides under any status, then
// `refusalCause`, then the status itself.
ProviderError OpenAIProvider::mapHTTPError(int statusCode, std::string_view body, const HttpHeaders& headers,
                                           std::optional<ProviderRateLimitDetails> details) {
  // The excerpt is needed because the "name" may be the server's whole message.
  if (auto model = modelNotFoundName(body)) return ProviderError::modelNotFound(excerpt(*model));
  // Refusals that no key mends, and a quota that no waiting lifts, are named as such.
  switch (refusalCause(statusCode, body)) {
    case RefusalCause::quota:
      return ProviderError::quotaExceeded(providerMessage(body));
    case RefusalCause::region:
      return ProviderError::regionUnsupported(providerMessage(body));
    case RefusalCause::moderation:
      return ProviderError::moderationRefused(providerMessage(body));
    case RefusalCause::none:
      break;
  }
  if (statusCode == 401 || statusCode == 403) return ProviderError::unauthorized();
  if (statusCode == 404) {
    // A web page under a 404 points to a wrong base URL, not to a missing model.
    if (looksLikeHTML(body)) {
      return ProviderError::invalidResponse(
          "HTTP 404 from provider endpoint. Check the provider Base URL; received HTML instead of an API response.");
    }
    return ProviderError::modelNotFound(providerMessage(body).value_or(std::string()));
  }
  // The one place `details` is used; other errors drop it.
  if (statusCode == 429) return ProviderError::rateLimited(retryAfterSeconds(headers), std::move(details));
  if (statusCode >= 500 && statusCode <= 599) return ProviderError::serverError(statusCode, providerMessage(body));
  // Takes the remaining statuses: "HTTP 422: " and the message, or just "HTTP 422" for an empty
  // body.
  const auto message = providerMessage(body);
  return ProviderError::invalidResponse("HTTP " + std::to_string(statusCode) + (message ? ": " + *message : ""));
}

}  // namespace quorvex
