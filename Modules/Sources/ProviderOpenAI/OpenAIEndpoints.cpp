// Endpoint URLs, the model listing and error normalisation of OpenAIProvider.
#include "ProviderOpenAI/OpenAIProvider.h"

#include "PlatformFoundation/Text.h"
#include "PlatformHTTP/URL.h"
#include "ProviderKit/VendorCatalog.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace quorvex {

namespace {

enum class Endpoint { chatCompletions, responses, models };

// Completes a configured base URL by looking at how its path ends, so users may give a bare host,
// a versioned root or the full endpoint. For chat completions, the paths "/v1" and
// "/v1/chat/completions" both lead to "/v1/chat/completions", while "/proxy" becomes
// "/proxy/v1/chat/completions". A base that cannot be parsed is returned as it stands.
std::string endpointURL(std::string_view baseURL, Endpoint endpoint) {
  auto url = URLComponents::parse(baseURL);
  if (!url) return std::string(baseURL);
  const std::vector<std::string> segments = url->pathSegments();

  // Changes url in place, so it may run only once per call; each branch returns its result
  // directly.
  auto append = [&](std::initializer_list<std::string_view> components) {
    for (auto component : components) url->appendPathComponent(component);
    return url->string();
  };

  if (segments.empty()) {
    // The host matters only when there is no path. With a path, its last segment decides, so an
    // OpenRouter base ending in "/api" still gets "v1" and the endpoint added.
    const bool openRouter = OpenAIProvider::isOpenRouterHost(baseURL);
    switch (endpoint) {
      case Endpoint::chatCompletions:
        return openRouter ? append({"api", "v1", "chat", "completions"}) : append({"v1", "chat", "completions"});
      case Endpoint::responses:
        return openRouter ? append({"api", "v1", "responses"}) : append({"v1", "responses"});
      case Endpoint::models:
        return openRouter ? append({"api", "v1", "models"}) : append({"v1", "models"});
    }
  }

  // There is at least one segment here, because the empty case has returned for each endpoint. The
  // list is a separate copy, so this reference is not disturbed when append changes url.
  const std::string& last = segments.back();
  switch (endpoint) {
    case Endpoint::chatCompletions:
      // The size test must come first: with one segment, the unsigned size() - 2 would wrap
      // around. A lone "completions" is not taken for the full endpoint.
      if (segments.size() >= 2 && segments[segments.size() - 2] == "chat" && last == "completions") {
        return std::string(baseURL);
      }
      if (last == "v1" || last == "openai") return append({"chat", "completions"});
      if (last == "api") return append({"v1", "chat", "completions"});
      return append({"v1", "chat", "completions"});
    case Endpoint::responses:
      // No "openai" rule here: such a path gets v1/responses like any other.
      if (last == "responses") return std::string(baseURL);
      if (last == "v1") return append({"responses"});
      return append({"v1", "responses"});
    case Endpoint::models:
      if (last == "models") return std::string(baseURL);
      if (last == "v1" || last == "openai") return append({"models"});
      return append({"v1", "models"});
  }
  return std::string(baseURL);
}

bool hasForbiddenHeaderCharacter(std::string_view text) {
  // The length 3 is given because the set contains a NUL; without it the view would end there and
  // only CR and LF would be searched for.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

OpenAIProvider::OpenAIProvider(std::string apiKey, std::string baseURL, std::shared_ptr<const HttpSession> session)
    : apiKey_(std::move(apiKey)),
      baseURL_(std::move(baseURL)),
      session_(session ? std::move(session) : HttpSession::shared()),
      promptCachingFailures_(std::make_shared<PromptCachingFailureCache>()) {}

ProviderDescriptor OpenAIProvider::defaultDescriptor() {
  return ProviderDescriptor{ProviderID("openai"), "OpenAI", "openai", {}, std::nullopt};
}

std::string OpenAIProvider::displayName() const { return "OpenAI"; }

std::string OpenAIProvider::chatCompletionsURL(std::string_view baseURL) {
  return endpointURL(baseURL, Endpoint::chatCompletions);
}
std::string OpenAIProvider::responsesURL(std::string_view baseURL) { return endpointURL(baseURL, Endpoint::responses); }
std::string OpenAIProvider::modelsURL(std::string_view baseURL) { return endpointURL(baseURL, Endpoint::models); }

std::optional<std::string> OpenAIProvider::keyInfoURL(std::string_view baseURL) {
  auto url = URLComponents::parse(baseURL);
  if (!url) return std::nullopt;
  // Replaces the whole path instead of extending it, so "/api/v1/chat/completions?x=1" becomes
  // "/api/v1/key". The query and fragment belong to the base URL and are dropped with it.
  url->path = "/api/v1/key";
  url->query.reset();
  url->fragment.reset();
  return url->string();
}

bool OpenAIProvider::isOpenRouterHost(std::string_view url) {
  auto components = URLComponents::parse(url);
  if (!components) return false;
  auto host = components->decodedHost();
  if (!host) return false;
  const std::string lowered = text::lowercased(*host);
  // Compares the whole host, so a longer name that merely contains "openrouter.ai", or a path that
  // mentions it, does not count. Subdomains other than "www" do not match either.
  return lowered == "openrouter.ai" || lowered == "www.openrouter.ai";
}

std::vector<ModelInfo> OpenAIProvider::parseModels(std::string_view text, std::string_view providerID) {
  OpenAIModelsResponse response;
  try {
    // Text that is not a readable model list gives an empty result, not an error, so a caller that
    // must tell the two apart has to check the body before calling.
    response = OpenAIModelsResponse::decode(parseJson(text));
  } catch (const JsonError&) {
    return {};
  }
  std::vector<ModelInfo> models;
  models.reserve(response.data.size());
  for (auto& row : response.data) {
    ModelInfo model;
    if (row.name && !row.name->empty()) {
      model.displayName = *row.name;
    } else if (row.display_name && !row.display_name->empty()) {
      model.displayName = *row.display_name;
    } else {
      model.displayName = row.id;
    }
    model.contextWindow = row.context_length ? row.context_length : row.context_window;
    // A list sent by the server decides even when it is empty, which then means no tools. The
    // vendor table is asked only when the row has no such list.
    if (row.supported_parameters) {
      model.supportsTools = std::find(row.supported_parameters->begin(), row.supported_parameters->end(), "tools") !=
                            row.supported_parameters->end();
    } else {
      model.supportsTools = VendorCapabilities::supportsTools(row.id, providerID);
    }
    // Moved last, because the display name fallback and the capability lookup above still read
    // row.id.
    model.id = std::move(row.id);
    models.push_back(std::move(model));
  }
  // Stable, so rows whose ids compare equal keep the server's order; duplicates are not removed.
  std::stable_sort(models.begin(), models.end(), [](const ModelInfo& a, const ModelInfo& b) {
    return text::canonicalCompare(a.id, b.id) < 0;
  });
  return models;
}

std::string OpenAIProvider::readBodyText(std::string_view bytes) { return text::decodeUTF8Lossy(bytes); }

std::exception_ptr OpenAIProvider::normalizedError(std::exception_ptr error) {
  // Rethrowing is the way to learn the stored type, and rethrowing a null pointer is undefined, so
  // null leaves first. Cancellation and transport errors become ProviderError values; anything
  // else keeps its original pointer.
  if (!error) return error;
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return std::make_exception_ptr(ProviderError::cancelled());
  } catch (const ProviderError&) {
    return error;
  } catch (const HttpError& transport) {
    return std::make_exception_ptr(ProviderError::network(transport.localizedDescription()));
  } catch (...) {
    return error;
  }
}

HttpRequest OpenAIProvider::authorizedRequest(std::string method, std::string url,
                                              std::chrono::milliseconds timeout) const {
  // A key with a line break would end the header early and let the rest of it be read as headers of
  // its own; such a key is refused as a credential before anything is sent.
  if (hasForbiddenHeaderCharacter(apiKey_)) throw ProviderError::unauthorized();
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.timeoutInterval = timeout;
  request.headerFields.emplace_back("Authorization", "Bearer " + apiKey_);
  return request;
}

std::vector<ModelInfo> OpenAIProvider::listModels(const CancelToken& token) const {
  try {
    HttpRequest request = authorizedRequest("GET", modelsURL(baseURL_), requestTimeout);
    request.headerFields.insert(request.headerFields.begin(), {"Accept", "application/json"});
    const HttpSession::LoadedResponse loaded =
        session_->load(request, token, HttpSession::BodyLimits{.success = maximumModelListBytes});
    const int status = loaded.response.statusCode;
    if (status <= 0) throw ProviderError::invalidResponse("Non-HTTP response from OpenAI");
    if (status == 200) {
      // Must precede parsing: a cut list is usually broken JSON, which parseModels would turn into
      // an empty list and so hide the failure.
      if (loaded.truncated) throw ProviderError::invalidResponse("Model list larger than 32 MiB");
      return parseModels(readBodyText(loaded.body), typeID);
    }
    // Another 2xx status was read with the list's limit; as an error it keeps the error body's.
    const std::string_view kept = std::string_view(loaded.body).substr(0, maximumErrorBodyBytes);
    throw mapHTTPError(status, readBodyText(kept), loaded.response.headers, std::nullopt);
  } catch (...) {
    // Catches the errors thrown above as well as those of the session. Normalising comes first
    // because withoutAPIKey edits only ProviderError: a transport error's text has to be inside
    // one before the key can be removed from it.
    std::rethrow_exception(withoutAPIKey(normalizedError(std::current_exception())));
  }
}

std::exception_ptr OpenAIProvider::withoutAPIKey(std::exception_ptr error) const {
  // An empty key has to leave here: find("") matches at every position, so the replacement loop
  // below would insert markers without end.
  if (!error || apiKey_.empty()) return error;
  try {
    std::rethrow_exception(error);
  } catch (const ProviderError& providerError) {
    const auto& message = providerError.message();
    if (!message || message->find(apiKey_) == std::string::npos) return error;
    std::string scrubbed = *message;
    for (std::size_t at = scrubbed.find(apiKey_); at != std::string::npos; at = scrubbed.find(apiKey_, at)) {
      scrubbed.replace(at, apiKey_.size(), "[redacted]");
      // Continues behind the marker, so a key that is itself part of "[redacted]", such as "act",
      // is not found again in the inserted text. With the key "abc", "abc, abc" becomes
      // "[redacted], [redacted]".
      at += std::string_view("[redacted]").size();
    }
    // The exception's message is read-only here, so a new error of the same kind is built around
    // the scrubbed text; serverError also carries its status code over. A new case that carries a
    // message needs its own branch.
    switch (providerError.kind()) {
      case ProviderError::Case::serverError:
        return std::make_exception_ptr(ProviderError::serverError(providerError.statusCode(), std::move(scrubbed)));
      case ProviderError::Case::network:
        return std::make_exception_ptr(ProviderError::network(std::move(scrubbed)));
      case ProviderError::Case::invalidResponse:
        return std::make_exception_ptr(ProviderError::invalidResponse(std::move(scrubbed)));
      case ProviderError::Case::modelNotFound:
        return std::make_exception_ptr(ProviderError::modelNotFound(std::move(scrubbed)));
      case ProviderError::Case::quotaExceeded:
        return std::make_exception_ptr(ProviderError::quotaExceeded(std::move(scrubbed)));
      case ProviderError::Case::regionUnsupported:
        return std::make_exception_ptr(ProviderError::regionUnsupported(std::move(scrubbed)));
      case ProviderError::Case::moderationRefused:
        return std::make_exception_ptr(ProviderError::moderationRefused(std::move(scrubbed)));
      case ProviderError::Case::answerRefused:
        return std::make_exception_ptr(ProviderError::answerRefused(std::move(scrubbed)));
      case ProviderError::Case::rateLimited:
      case ProviderError::Case::unauthorized:
      case ProviderError::Case::cancelled:
      case ProviderError::Case::missingAPIKey:
        return error;
    }
    return error;
  } catch (...) {
    return error;
  }
}

}  // namespace quorvex
