// The rules of the model entry fields and of the add-provider sheet, as pure functions over texts:
// the model list of a models text in its canonical ", " form, the "Add model" draft with its
// suggestions, the flow layout of the model pills, and the sheet's hosting choice, add check, draft and
// plain-http key warning.
//
//   auto edit = tokenDraftChanged(models, "gpt-4o,");   // edit.models == "…, gpt-4o", edit.draft == ""
//   auto cells = arrangeWrapped({{40, 20}, {40, 20}}, 100, 4);
#pragma once

#include "FeaturesSettings/ProvidersSettingsModel.h"
#include "ProviderSettings/ProviderEndpointSettings.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The ids joined by ", ".
[[nodiscard]] std::string canonicalModels(const std::vector<std::string>& ids);

/// The models text after adding one id (trimmed of spaces); unchanged when blank or already listed.
[[nodiscard]] std::string addingModel(std::string_view models, std::string_view id);
/// The models text without any occurrence of the id, always rewritten in canonical form.
[[nodiscard]] std::string removingModel(std::string_view models, std::string_view id);

struct TokenFieldEdit {
  std::string models;
  std::string draft;
  friend bool operator==(const TokenFieldEdit&, const TokenFieldEdit&) = default;
};
/// After the draft changed: ids finished by "," or a line feed move into the list, the last piece
/// stays in the draft (trimmed). A draft without separators is left as it is.
[[nodiscard]] TokenFieldEdit tokenDraftChanged(std::string_view models, std::string_view draft);
/// Return in the field: the whole draft is added and the draft emptied.
[[nodiscard]] TokenFieldEdit tokenCommitDraft(std::string_view models, std::string_view draft);

inline constexpr std::size_t kMaximumModelSuggestions = 50;
/// The fetched entries not yet listed whose id contains the trimmed draft (ignoring case), at most 50.
[[nodiscard]] std::vector<AvailableModelEntry> visibleModelSuggestions(std::string_view models, std::string_view draft,
                                                                       const std::vector<AvailableModelEntry>& suggestions);
/// What choosing a suggestion puts in the draft: the id and ", ".
[[nodiscard]] std::string suggestionCompletion(const AvailableModelEntry& entry);

struct WrapSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const WrapSize&, const WrapSize&) = default;
};
struct WrapArrangement {
  /// Top-left corner of each child, in order.
  std::vector<WrapSize> origins;
  WrapSize size;
};
/// Fills rows left to right, starting a new row when the next child would end past `maxWidth`; the
/// first child of a row never wraps.
[[nodiscard]] WrapArrangement arrangeWrapped(const std::vector<WrapSize>& children, double maxWidth, double spacing);

// The add-provider sheet.
enum class ProviderHosting { internet, local };
inline constexpr std::array<ProviderHosting, 2> kAllProviderHostings{ProviderHosting::internet, ProviderHosting::local};
[[nodiscard]] std::string_view hostingRawValue(ProviderHosting hosting);
[[nodiscard]] std::optional<ProviderHosting> hostingFromRawValue(std::string_view raw);
/// "Internet Hosted", "Locally Hosted".
[[nodiscard]] std::string_view hostingTitle(ProviderHosting hosting);

inline constexpr std::string_view kLocalDefaultBaseURL = "http://127.0.0.1:11434/v1";
inline constexpr std::string_view kInternetBaseURLPlaceholder = "https://api.example.com/v1";
[[nodiscard]] std::string_view baseURLPlaceholder(ProviderHosting hosting);

/// A trimmed non-empty name and a trimmed URL with an http or https scheme and a host.
[[nodiscard]] bool canAddProvider(std::string_view displayName, std::string_view baseURLString);
/// The three texts trimmed.
[[nodiscard]] AddProviderDraft submittedDraft(std::string_view displayName, std::string_view baseURLString,
                                              std::string_view apiKey);
/// The URL text after the hosting changed: a blank text becomes the local default (local) or empty
/// (internet); any other text stays.
[[nodiscard]] std::string baseURLAfterHostingChange(std::string_view baseURLString, ProviderHosting hosting);
/// The warning shown when a key would travel unencrypted: a key is given and the URL is plain http to
/// a host other than the local machine. None otherwise.
[[nodiscard]] std::optional<std::string> plainHttpKeyWarning(std::string_view baseURLString, std::string_view apiKey);

}  // namespace quorvex
