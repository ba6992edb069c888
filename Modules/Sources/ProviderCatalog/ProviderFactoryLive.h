// ProviderFactoryLive: the application's ProviderFactory. It serves the id "openai" and every id that
// begins with "openai-compatible." (compared case-sensitively): each becomes an OpenAIProvider for the
// key and base URL (OpenAI's own API when none is given) behind a ConcurrencyLimiter of its own, so
// that each provider made runs at most `openAILimit` calls at once.
//
// A base URL that does not parse makes no provider: its key is never sent to the default endpoint.
//
//   ProviderFactoryLive factory(8);
//   std::shared_ptr<Provider> provider = factory.makeProvider("openai-compatible.1f…", key, baseURL);
//
// Immutable; any thread. The API key is passed in by the caller, which reads it from the keyring.
#pragma once

#include "PlatformHTTP/HttpSession.h"
#include "ProviderKit/Provider.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class ProviderFactoryLive final : public ProviderFactory {
 public:
  /// The official OpenAI API: the secure origin of its host, without a path.
  static constexpr std::string_view defaultBaseURL = "https://api.openai.com";

  /// `openAILimit` must be at least 1 (the composition root passes 8). `session` is the HTTP session
  /// of every provider made (default: the shared one).
  explicit ProviderFactoryLive(std::int64_t openAILimit,
                               std::shared_ptr<const HttpSession> session = HttpSession::shared());

  [[nodiscard]] std::int64_t openAILimit() const noexcept { return openAILimit_; }

  /// nullptr for an id this factory does not serve, or for a base URL that does not parse.
  [[nodiscard]] std::shared_ptr<Provider> makeProvider(std::string_view id, const std::string& apiKey,
                                                       const std::optional<std::string>& baseURL) const override;

 private:
  std::int64_t openAILimit_;
  std::shared_ptr<const HttpSession> session_;
};

}  // namespace quorvex
