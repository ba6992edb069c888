/*
 * Computes new texts, lists and positions from the values passed in and keeps no state, so its
 * functions may be called in any order. The list edits read a models text through
 * ProviderEndpointSettings::modelIDs and write it back through canonicalModels, while the draft
 * functions cut typed text into pieces and hand the finished ones to addingModel. The add check
 * and the submitted draft trim the name and URL the same way, so the values checked are the values
 * submitted.
 */
#include "FeaturesSettings/ModelEntryRules.h"

#include "PlatformFoundation/Text.h"
#include "PlatformHTTP/URL.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace quorvex {

namespace {

std::string_view spacesTrimmed(std::string_view text) { return text::trim(text, text::TrimSet::spacesAndTab); }
std::string_view trimmedText(std::string_view text) { return text::trim(text, text::TrimSet::whitespacesAndNewlines); }

}  // namespace

std::string canonicalModels(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ", ";
    out += id;
  }
  return out;
}

std::string addingModel(std::string_view models, std::string_view id) {
  const std::string_view trimmed = spacesTrimmed(id);
  // A blank or already listed id returns the models text exactly as given, spacing included; the
  // text is rewritten in canonical form when an id is really added.
  if (trimmed.empty()) return std::string(models);
  auto ids = ProviderEndpointSettings::modelIDs(models);
  if (std::find(ids.begin(), ids.end(), trimmed) != ids.end()) return std::string(models);
  ids.emplace_back(trimmed);
  return canonicalModels(ids);
}

std::string removingModel(std::string_view models, std::string_view id) {
  auto ids = ProviderEndpointSettings::modelIDs(models);
  // The id is compared as given, case included and without the trimming that addingModel does.
  std::erase(ids, std::string(id));
  return canonicalModels(ids);
}

TokenFieldEdit tokenDraftChanged(std::string_view models, std::string_view draft) {
  // Without a separator the draft comes back untrimmed, so a space typed in the middle of an id
  // survives until the id is finished.
  if (draft.find_first_of(",\n") == std::string_view::npos) return {std::string(models), std::string(draft)};
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // Each separator ends one segment and the rest forms the last, so "a,b" gives "a" and "b", and
  // "a," gives "a" and an empty piece. The vector therefore never ends up empty.
  for (;;) {
    const std::size_t separator = draft.find_first_of(",\n", start);
    if (separator == std::string_view::npos) {
      segments.push_back(draft.substr(start));
      break;
    }
    segments.push_back(draft.substr(start, separator - start));
    start = separator + 1;
  }
  TokenFieldEdit edit{std::string(models), ""};
  // Going through addingModel drops blanks and repeats: with an empty list, "a,,a,b" lists "a"
  // once and leaves "b" in the draft.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) edit.models = addingModel(edit.models, segments[i]);
  edit.draft = std::string(spacesTrimmed(segments.back()));
  return edit;
}

TokenFieldEdit tokenCommitDraft(std::string_view models, std::string_view draft) {
  return {addingModel(models, draft), ""};
}

std::vector<AvailableModelEntry> visibleModelSuggestions(std::string_view models, std::string_view draft,
                                                         const std::vector<AvailableModelEntry>& suggestions) {
  const auto listedIds = ProviderEndpointSettings::modelIDs(models);
  const std::unordered_set<std::string> listed(listedIds.begin(), listedIds.end());
  const std::string needle = text::lowercased(spacesTrimmed(draft));
  std::vector<AvailableModelEntry> out;
  for (const auto& entry : suggestions) {
    // The cap counts accepted entries, so filtered ones do not use it up, and the first matches in
    // the given order win.
    if (out.size() == kMaximumModelSuggestions) break;
    if (listed.count(entry.id) != 0) continue;
    if (!needle.empty() && text::lowercased(entry.id).find(needle) == std::string::npos) continue;
    out.push_back(entry);
  }
  return out;
}

std::string suggestionCompletion(const AvailableModelEntry& entry) { return entry.id + ", "; }

WrapArrangement arrangeWrapped(const std::vector<WrapSize>& children, double maxWidth, double spacing) {
  WrapArrangement out;
  double x = 0, y = 0, rowHeight = 0, widest = 0;
  for (const auto& child : children) {
    // With three 40 by 20 children, maxWidth 100 and spacing 4, the second starts at x 44 and ends
    // at 84. The third would end at 88 + 40 = 128, so it starts a row at y 24.
    if (x > 0 && x + child.width > maxWidth) {
      y += rowHeight + spacing;
      x = 0;
      rowHeight = 0;
    }
    out.origins.push_back({x, y});
    x += child.width + spacing;
    rowHeight = std::max(rowHeight, child.height);
    // By now x includes the gap after the child, which must not count towards the width.
    widest = std::max(widest, x - spacing);
  }
  out.size = {widest > 0 ? widest : 0, y + rowHeight};
  return out;
}

std::string_view hostingRawValue(ProviderHosting hosting) {
  return hosting == ProviderHosting::internet ? "internet" : "local";
}

std::optional<ProviderHosting> hostingFromRawValue(std::string_view raw) {
  if (raw == "internet") return ProviderHosting::internet;
  if (raw == "local") return ProviderHosting::local;
  return std::nullopt;
}

std::string_view hostingTitle(ProviderHosting hosting) {
  return hosting == ProviderHosting::internet ? "Internet Hosted" : "Locally Hosted";
}

std::string_view baseURLPlaceholder(ProviderHosting hosting) {
  return hosting == ProviderHosting::local ? kLocalDefaultBaseURL : kInternetBaseURLPlaceholder;
}

bool canAddProvider(std::string_view displayName, std::string_view baseURLString) {
  if (trimmedText(displayName).empty()) return false;
  // The key goes to this URL: only the schemes the HTTP layer speaks are accepted.
  return isHttpURL(trimmedText(baseURLString));
}

AddProviderDraft submittedDraft(std::string_view displayName, std::string_view baseURLString, std::string_view apiKey) {
  return {std::string(trimmedText(displayName)), std::string(trimmedText(baseURLString)),
          std::string(trimmedText(apiKey))};
}

std::string baseURLAfterHostingChange(std::string_view baseURLString, ProviderHosting hosting) {
  // Blank means empty after trimming, but any other text is returned untrimmed, as typed.
  if (!trimmedText(baseURLString).empty()) return std::string(baseURLString);
  return hosting == ProviderHosting::local ? std::string(kLocalDefaultBaseURL) : std::string();
}

std::optional<std::string> plainHttpKeyWarning(std::string_view baseURLString, std::string_view apiKey) {
  if (trimmedText(apiKey).empty()) return std::nullopt;
  const auto url = URLComponents::parse(trimmedText(baseURLString));
  if (!url || !url->scheme || text::lowercased(*url->scheme) != "http") return std::nullopt;
  const auto host = url->decodedHost();
  if (!host || isLoopbackHost(*host)) return std::nullopt;
  return "This URL uses plain HTTP: the API key would be sent unencrypted to " + *host +
         ". Use an https:// address unless the provider runs on this computer.";
}

}  // namespace quorvex
