// Error mapping and parameter resends of OpenAIProvider: what a refused answer means, and which
// parameter may be dropped before the request is sent again.
#include "ProviderOpenAI/OpenAIProvider.h"

#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Text.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace quorvex {

namespace {

std::string_view trimmed(std::string_view text) { return text::trim(text, text::TrimSet::whitespacesAndNewlines); }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The first occurrence of the ASCII `needle` in `haystack`, ASCII case ignored.
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < needle.size(); ++j) {
      if (asciiLower(haystack[i + j]) != needle[j]) {
        match = false;
        break;
      }
    }
    if (match) return i;
  }
  return std::string_view::npos;
}

bool isRefusalOfParameters(int statusCode) { return statusCode == 400 || statusCode == 422; }

}  // namespace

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
  while (start <= name.size()) {
    const std::size_t separator = name.find_first_of("/.", start);
    const std::size_t end = separator == std::string_view::npos ? name.size() : separator;
    if (end > start) last = std::string(name.substr(start, end - start));
    if (separator == std::string_view::npos) break;
    start = separator + 1;
  }
  return last;
}

std::optional<ChatRequest> OpenAIProvider::retryWithoutParameter(int statusCode, std::string_view body,
                                                                 const ChatRequest& request) {
  if (!isRefusalOfParameters(statusCode)) return std::nullopt;
  const auto param = rejectedParameter(body);
  if (!param) return std::nullopt;
  if (*param == "temperature" && request.temperature) {
    ChatRequest copy = request;
    copy.temperature.reset();
    return copy;
  }
  if ((*param == "reasoning_effort" || *param == "reasoning") && request.reasoningEffort) {
    ChatRequest copy = request;
    copy.reasoningEffort.reset();
    return copy;
  }
  return std::nullopt;
}

bool OpenAIProvider::shouldDropStreamOptions(int statusCode, std::string_view body) {
  if (!isRefusalOfParameters(statusCode)) return false;
  const auto param = rejectedParameter(body);
  return param && (*param == "stream_options" || *param == "include_usage");
}

std::optional<std::string> OpenAIProvider::modelNotFoundName(std::string_view body) {
  auto envelope = OpenAIModelErrorEnvelope::decodeLenient(body);
  if (!envelope) return std::nullopt;
  const std::optional<std::string>& type =
      envelope->error && envelope->error->type ? envelope->error->type : envelope->type;
  const std::optional<std::string>& message =
      envelope->error && envelope->error->message ? envelope->error->message : envelope->message;

  const bool invalidModel =
      (type && *type == "invalid_model") || (message && text::lowercased(*message).starts_with("invalid model"));
  if (!invalidModel) return std::nullopt;
  if (!message || message->empty()) return std::string();

  const std::size_t found = findIgnoringCase(*message, "invalid model");
  if (found == std::string::npos) return *message;
  std::string_view rest = std::string_view(*message).substr(found + std::string_view("invalid model").size());
  while (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) rest.remove_prefix(1);
  rest = trimmed(rest);
  if (rest.empty()) return *message;
  return std::string(rest);
}

bool OpenAIProvider::looksLikeHTML(std::string_view body) {
  // Only the first few characters decide; the rest of a long page is never looked at.
  std::string_view head = trimmed(body);
  head = text::prefixGraphemes(head.substr(0, std::min<std::size_t>(head.size(), 800)), 200);
  const std::string lowered = text::lowercased(head);
  return lowered.starts_with("<!doctype html") || lowered.starts_with("<html");
}

std::optional<double> OpenAIProvider::retryAfterSeconds(const HttpHeaders& headers) {
  const auto value = headers.value("Retry-After");
  if (!value || value->empty()) return std::nullopt;
  // strtod skips leading blanks itself; the whole text must be the number.
  const unsigned char first = static_cast<unsigned char>(value->front());
  if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double seconds = strtod_l(value->c_str(), &end, cLocale);
  if (end != value->c_str() + value->size()) return std::nullopt;
  // A wait must be a real, non-negative span: "-5", "inf" and "nan" parse as numbers but are no wait.
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return seconds == 0 ? 0.0 : seconds;
}

std::optional<std::string> OpenAIProvider::providerMessage(std::string_view body) {
  const std::string_view text = trimmed(body);
  if (text.empty()) return std::nullopt;
  if (looksLikeHTML(text)) return std::string("The provider answered with a web page instead of an API response.");
  if (auto json = tryParseJson(text); json && json->is_object()) {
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

ProviderError OpenAIProvider::mapHTTPError(int statusCode, std::string_view body, const HttpHeaders& headers,
                                           std::optional<ProviderRateLimitDetails> details) {
  if (auto model = modelNotFoundName(body)) return ProviderError::modelNotFound(std::move(*model));
  if (statusCode == 401 || statusCode == 403) return ProviderError::unauthorized();
  if (statusCode == 404) {
    if (looksLikeHTML(body)) {
      return ProviderError::invalidResponse(
          "HTTP 404 from provider endpoint. Check the provider Base URL; received HTML instead of an API response.");
    }
    return ProviderError::modelNotFound(providerMessage(body).value_or(std::string()));
  }
  if (statusCode == 429) return ProviderError::rateLimited(retryAfterSeconds(headers), std::move(details));
  if (statusCode >= 500 && statusCode <= 599) return ProviderError::serverError(statusCode, providerMessage(body));
  const auto message = providerMessage(body);
  return ProviderError::invalidResponse("HTTP " + std::to_string(statusCode) + (message ? ": " + *message : ""));
}

}  // namespace quorvex
