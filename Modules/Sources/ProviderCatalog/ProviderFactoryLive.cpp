/*
 * Checks the id and base URL, then wraps a new OpenAIProvider in a new ConcurrencyLimiter.
 * Providers share the HTTP session but not the limit: two made with a limit of 8 may run 16 calls
 * together.
 */
#include "ProviderCatalog/ProviderFactoryLive.h"

#include "ProviderKit/ConcurrencyLimiter.h"
#include "PlatformHTTP/URL.h"
#include "ProviderOpenAI/OpenAIProvider.h"
#include "ProviderSettings/ProviderEndpointSettings.h"

#include <utility>

namespace quorvex {

// An explicit null session also falls back to the shared one.
ProviderFactoryLive::ProviderFactoryLive(std::int64_t openAILimit, std::shared_ptr<const HttpSession> session)
    : openAILimit_(openAILimit), session_(session ? std::move(session) : HttpSession::shared()) {}

std::shared_ptr<Provider> ProviderFactoryLive::makeProvider(std::string_view id, const std::string& apiKey,
                                                            const std::optional<std::string>& baseURL) const {
  if (id != "openai" && !id.starts_with(ProviderEndpointSettings::keychainAccountPrefix)) return nullptr;
  // Only an absent base URL reaches the default below.
  if (baseURL && !URLComponents::parse(*baseURL)) return nullptr;
  auto provider =
      std::make_shared<const OpenAIProvider>(apiKey, baseURL.value_or(std::string(defaultBaseURL)), session_);
  // A limiter per provider made: the cap holds per provider, not across all of them.
  return std::make_shared<ConcurrencyLimiter>(std::move(provider), openAILimit_);
}

}  // namespace quorvex
