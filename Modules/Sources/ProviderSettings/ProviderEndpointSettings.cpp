/*
 * Turns provider configurations and fetched model lists into JSON text in the settings store and
 * back. Helpers in the unnamed namespace convert single values and throw JsonError; the load and
 * save methods catch it, so a failed load reads as empty and a failed save changes nothing.
 * Configurations pass through the same normalising and filtering on both ways. The model cache
 * depends on them: storing a fetched list reloads the configurations and drops the entries of
 * providers no longer among them, so a provider has to be saved before its models can be cached.
 */
#include "ProviderSettings/ProviderEndpointSettings.h"

#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/Uuid.h"
#include "PlatformHTTP/URL.h"

#include <algorithm>
#include <utility>

namespace quorvex {

namespace {

std::string trimmed(std::string_view value) {
  return std::string(text::trim(value, text::TrimSet::whitespacesAndNewlines));
}

// All five fields are written even when empty, because decodeConfiguration requires each key and
// one missing key would fail the whole stored list.
Json encodeConfiguration(const ProviderEndpointConfiguration& c) {
  return JsonObjectWriter()
      .set("id", c.id)
      .set("displayName", c.displayName)
      .set("keychainAccount", c.keychainAccount)
      .set("baseURLString", c.baseURLString)
      .set("models", c.models)
      .take();
}

ProviderEndpointConfiguration decodeConfiguration(const Json& json, const std::string& path) {
  JsonObjectReader r(json, path);
  // The values are matched to the struct's fields by position, and all five are strings, so a
  // changed field order would still compile but swap values. Braces evaluate left to right, so the
  // first missing key in this order is the one reported.
  return ProviderEndpointConfiguration{r.required<std::string>("id"), r.required<std::string>("displayName"),
                                       r.required<std::string>("keychainAccount"),
                                       r.required<std::string>("baseURLString"), r.required<std::string>("models")};
}

Json encodeModel(const AvailableModelEntry& model) {
  JsonObjectWriter w;
  w.set("id", model.id).set("displayName", model.displayName);
  w.setOptional("contextWindow", model.contextWindow);
  return w.take();
}

AvailableModelEntry decodeModel(const Json& json, const std::string& path) {
  JsonObjectReader r(json, path);
  // Only the context window may be absent; a model without an id or a display name fails the
  // decoding of the whole cache.
  return AvailableModelEntry{r.required<std::string>("id"), r.required<std::string>("displayName"),
                             r.optional<std::int64_t>("contextWindow")};
}

Json encodeEntry(const AvailableModelsCacheEntry& entry) {
  Json models = Json::array();
  for (const auto& model : entry.models) models.push_back(encodeModel(model));
  JsonObjectWriter w;
  w.set("providerID", entry.providerID)
      .set("fetchedAt", secondsSinceReferenceDate(entry.fetchedAt))
      .set("baseURLString", entry.baseURLString)
      .setJson("models", std::move(models));
  // Only for a list that left models out, so an entry of a whole list keeps its earlier form.
  if (entry.leftOut > 0) w.set("leftOut", static_cast<std::int64_t>(entry.leftOut));
  return w.take();
}

AvailableModelsCacheEntry decodeEntry(const Json& json, const std::string& path) {
  JsonObjectReader r(json, path);
  AvailableModelsCacheEntry entry;
  entry.providerID = r.required<std::string>("providerID");
  entry.fetchedAt = fromSecondsSinceReferenceDate(r.required<double>("fetchedAt"));
  entry.baseURLString = r.required<std::string>("baseURLString");
  const Json models = r.required<Json>("models");
  // The member was read as raw JSON, so its kind is checked here, before the loop indexes it, and
  // an error names the path of "models".
  if (!models.is_array()) detail::throwTypeMismatch(r.pathOf("models"), "Array", models);
  for (std::size_t i = 0; i < models.size(); ++i) {
    entry.models.push_back(decodeModel(models[i], jsonPathIndex(r.pathOf("models"), i)));
  }
  // Absent in entries stored before lists were bounded.
  entry.leftOut = static_cast<std::size_t>(std::max<std::int64_t>(0, r.optional<std::int64_t>("leftOut").value_or(0)));
  return entry;
}

/// `text` cut to at most `limit` bytes at a scalar boundary, ending in an ellipsis when cut.
std::string cutName(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  constexpr std::string_view ellipsis = "\u2026";
  // `end` is the index of the first byte dropped. With a limit of 256 and the three-byte ellipsis
  // it starts at 253; if byte 253 continues a character that began at 252, it steps back to 252
  // and the result has 255 bytes. The limit must be at least 3, or this unsigned subtraction
  // wraps.
  std::size_t end = limit - ellipsis.size();
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  text.resize(end);
  text += ellipsis;
  return text;
}

// Expects a normalised configuration: an id of spaces alone would pass here untrimmed. After
// normalising, the account is empty only when the id is too, so the id decides.
bool isKept(const ProviderEndpointConfiguration& c) { return !c.id.empty() && !c.keychainAccount.empty(); }

const Logger& settingsLog() {
  // Built on first use, which makes it independent of the order in which static objects are
  // initialised.
  static const Logger log(std::string(kLogSubsystem), "ProviderSettings");
  return log;
}

/// The stored configurations as decoded; nullopt with the reason when the text does not decode.
std::optional<std::vector<ProviderEndpointConfiguration>> decodeConfigurations(const std::string& stored,
                                                                               std::string& reason) {
  std::vector<ProviderEndpointConfiguration> decoded;
  try {
    const Json json = parseJson(stored);
    if (!json.is_array()) {
      reason = "not a JSON array";
      return std::nullopt;
    }
    // The element's index goes into the path, so the reason that gets logged can point at the bad
    // element. Elements decoded before it are discarded with the rest.
    for (std::size_t i = 0; i < json.size(); ++i) decoded.push_back(decodeConfiguration(json[i], jsonPathIndex("", i)));
  } catch (const JsonError& error) {
    reason = error.what();
    return std::nullopt;
  }
  return decoded;
}

}  // namespace

const std::array<PreconfiguredAPIProvider, 6>& PreconfiguredAPIProvider::allCases() {
  // Static storage keeps the returned reference valid for the whole run. The count is part of the
  // type, so a new preset also needs the header changed. Some base URLs end in a slash and others
  // don't; code that appends a path has to cope with both.
  static constexpr std::array<PreconfiguredAPIProvider, 6> presets{{
      {"openai", "OpenAI", "https://api.openai.com/v1"},
      {"openrouter", "OpenRouter", "https://openrouter.ai/api/v1"},
      {"google-gemini", "Google Gemini", "https://generativelanguage.googleapis.com/v1beta/openai/"},
      {"groqcloud", "GroqCloud", "https://api.groq.com/openai/v1"},
      {"mistral-ai", "Mistral AI", "https://api.mistral.ai/v1"},
      {"ollama", "Ollama", "http://127.0.0.1:11434/v1/"},
  }};
  return presets;
}

ProviderEndpointConfiguration ProviderEndpointSettings::normalized(const ProviderEndpointConfiguration& configuration) {
  ProviderEndpointConfiguration out{trimmed(configuration.id), trimmed(configuration.displayName),
                                    trimmed(configuration.keychainAccount), trimmed(configuration.baseURLString),
                                    trimmed(configuration.models)};
  // Has to follow the trimming, so that an account of spaces alone also falls back: id " a " with
  // account "  " gives "a" for both.
  if (out.keychainAccount.empty()) out.keychainAccount = out.id;
  return out;
}

std::vector<ProviderEndpointConfiguration> ProviderEndpointSettings::loadConfigurations(const SettingsStore& settings) {
  const auto stored = settings.stringValue(configurationsKey);
  if (!stored) return {};
  std::string reason;
  const auto decoded = decodeConfigurations(*stored, reason);
  if (!decoded) {
    settingsLog().error("Stored provider configurations do not decode ({}); reading them as none", reason);
    return {};
  }
  std::vector<ProviderEndpointConfiguration> out;
  for (const auto& configuration : *decoded) {
    auto normal = normalized(configuration);
    // Filtered again although saving filters too, since the stored text may have been edited by
    // hand.
    if (isKept(normal)) out.push_back(std::move(normal));
  }
  return out;
}

void ProviderEndpointSettings::saveConfigurations(const std::vector<ProviderEndpointConfiguration>& configurations,
                                                  SettingsStore& settings) {
  Json array = Json::array();
  for (const auto& configuration : configurations) {
    auto normal = normalized(configuration);
    if (isKept(normal)) array.push_back(encodeConfiguration(normal));
  }
  std::string text;
  try {
    // The text is complete before the store is touched, so a failure here leaves both the stored
    // list and the backup as they were.
    text = writeJson(array);
  } catch (const JsonError&) {
    return;
  }
  // A stored value that does not decode is kept under the backup key before it is replaced, so a
  // hand-edited list with one bad element can still be recovered.
  if (const auto stored = settings.stringValue(configurationsKey)) {
    std::string reason;
    // Only text that fails to decode is backed up. Elements that decode but have an empty id are
    // dropped by the save without a copy.
    if (!decodeConfigurations(*stored, reason)) {
      settingsLog().error("Keeping the unreadable provider configurations under {} before saving",
                          unreadableConfigurationsKey);
      // The backup key holds one value, so a later unreadable list replaces an earlier one.
      settings.setString(unreadableConfigurationsKey, *stored);
    }
  }
  settings.setString(configurationsKey, text);
}

ProviderEndpointConfiguration ProviderEndpointSettings::newConfiguration(
    const std::vector<ProviderEndpointConfiguration>& current) {
  std::string uuid = Uuid::random().string();
  for (char& c : uuid) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string id = std::string(keychainAccountPrefix) + uuid;
  // The number comes from the list's length, so names can repeat: with "Provider 1" and "Provider
  // 2", removing the first makes the next one "Provider 2" again. The id tells them apart.
  return ProviderEndpointConfiguration{id, "Provider " + std::to_string(current.size() + 1), id, "", ""};
}

std::vector<std::string> ProviderEndpointSettings::modelIDs(std::string_view models) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  // "a, b\r\nc" gives a, b and c; the empty piece between the carriage return and the line feed is
  // dropped. After a trailing separator `start` equals the size, which is still a valid start for
  // substr and yields one last empty piece.
  while (start <= models.size()) {
    // A carriage return counts as a line break too, so text pasted with CRLF ends splits the same.
    const std::size_t separator = models.find_first_of(",\n\r", start);
    const std::size_t end = separator == std::string_view::npos ? models.size() : separator;
    const std::string_view piece = text::trim(models.substr(start, end - start), text::TrimSet::spacesAndTab);
    if (!piece.empty()) ids.emplace_back(piece);
    if (separator == std::string_view::npos) break;
    start = separator + 1;
  }
  return ids;
}

// Trims for itself, so it also works on a configuration that was not normalised, such as one still
// being edited.
std::string ProviderEndpointSettings::displayName(const ProviderEndpointConfiguration& configuration) {
  std::string name = trimmed(configuration.displayName);
  return name.empty() ? "Provider" : name;
}

std::optional<std::string> ProviderEndpointSettings::baseURL(const ProviderEndpointConfiguration& configuration) {
  std::string text = trimmed(configuration.baseURLString);
  if (text.empty()) return std::nullopt;
  return text;
}

BoundedModelList ProviderEndpointSettings::boundedModels(std::vector<AvailableModelEntry> models) {
  BoundedModelList out;
  for (auto& model : models) {
    // An overlong id takes no place in the list: of 2001 models with one such id, the other 2000
    // are kept and `leftOut` is 1. The loop runs on after the list is full, so kept and left-out
    // models always add up to the number listed.
    if (model.id.size() > maximumModelIDBytes || out.models.size() == maximumListedModels) {
      ++out.leftOut;
      continue;
    }
    model.displayName = cutName(std::move(model.displayName), maximumModelNameBytes);
    out.models.push_back(std::move(model));
  }
  return out;
}

std::optional<std::string> ProviderEndpointSettings::leftOutNotice(std::size_t leftOut) {
  if (leftOut == 0) return std::nullopt;
  return "The provider listed " + std::to_string(leftOut) + (leftOut == 1 ? " more model" : " more models") +
         " that Quorvex left out: it keeps at most " + std::to_string(maximumListedModels) +
         " models with IDs of up to " + std::to_string(maximumModelIDBytes) +
         " characters. To use another model, type its ID in the Add model field.";
}

std::map<std::string, AvailableModelsCacheEntry> ProviderEndpointSettings::loadModelsCache(
    const SettingsStore& settings) {
  const auto stored = settings.stringValue(availableModelsCacheKey);
  if (!stored) return {};
  std::map<std::string, AvailableModelsCacheEntry> cache;
  try {
    const Json json = parseJson(*stored);
    if (!json.is_object()) return {};
    for (auto it = json.begin(); it != json.end(); ++it) {
      // The object's key decides where an entry is found; the providerID inside it is not compared
      // with the key. One entry that does not decode empties the whole result.
      cache.insert_or_assign(it.key(), decodeEntry(it.value(), it.key()));
    }
  } catch (const JsonError&) {
    return {};
  }
  return cache;
}

void ProviderEndpointSettings::saveModelsCache(const std::map<std::string, AvailableModelsCacheEntry>& cache,
                                               SettingsStore& settings) {
  if (cache.empty()) {
    settings.remove(availableModelsCacheKey);
    return;
  }
  // Each entry as its member's text ("key":{...}), written once; the entries fetched longest ago are
  // left out while the object of those left would be too large.
  std::map<std::string, std::string> members;
  std::vector<std::pair<Timestamp, std::string>> byAge;
  // Starts with the two braces; each member then adds its size and one comma. That counts one
  // comma too many: members of 10 and 20 bytes give 34 for a text of 33, so the estimate never
  // falls short.
  std::size_t total = 2;
  try {
    for (const auto& [providerID, entry] : cache) {
      std::string member = writeJson(Json(providerID)) + ":" + writeJson(encodeEntry(entry));
      total += member.size() + 1;
      byAge.emplace_back(entry.fetchedAt, providerID);
      members.emplace(providerID, std::move(member));
    }
  } catch (const JsonError&) {
    return;
  }
  // Oldest first; entries fetched at the same time go by provider id, which keeps the choice of
  // what to drop repeatable.
  std::sort(byAge.begin(), byAge.end());
  for (const auto& [fetchedAt, providerID] : byAge) {
    if (total <= maximumModelsCacheBytes) break;
    settingsLog().error("Leaving the fetched models of {} out of the settings: the cache would be too large", providerID);
    // The size must be subtracted before the member is erased, since it is read from the map.
    total -= members.at(providerID).size() + 1;
    members.erase(providerID);
  }
  // Reached when even the newest entry is too large by itself; the key is then removed rather than
  // left holding the previous cache.
  if (members.empty()) {
    settings.remove(availableModelsCacheKey);
    return;
  }
  // The object's text, members in key order, as writing the object would give it.
  std::string text = "{";
  for (const auto& [providerID, member] : members) {
    if (text.size() > 1) text += ',';
    text += member;
  }
  text += '}';
  settings.setString(availableModelsCacheKey, text);
}

std::optional<AvailableModelsCacheEntry> ProviderEndpointSettings::cachedModels(std::string_view providerID,
                                                                                const SettingsStore& settings) {
  auto cache = loadModelsCache(settings);
  auto it = cache.find(std::string(providerID));
  if (it == cache.end()) return std::nullopt;
  // The cache is a local copy decoded for this call, so the entry can be moved out of it.
  return std::move(it->second);
}

void ProviderEndpointSettings::storeCachedModels(const AvailableModelsCacheEntry& entry, SettingsStore& settings) {
  auto cache = loadModelsCache(settings);
  cache.insert_or_assign(entry.providerID, entry);
  // When the configurations are missing or unreadable this list is empty, so nothing is kept, the
  // new entry included, and the save removes the cache key. Ids come back trimmed and must equal
  // the cache key exactly.
  const auto configurations = loadConfigurations(settings);
  std::map<std::string, AvailableModelsCacheEntry> kept;
  for (auto& [providerID, cached] : cache) {
    for (const auto& configuration : configurations) {
      if (configuration.id == providerID) {
        kept.insert_or_assign(providerID, std::move(cached));
        // Stops at the first match because the entry has been moved from; a second configuration
        // with the same id would otherwise store the emptied value over it.
        break;
      }
    }
  }
  saveModelsCache(kept, settings);
}

void ProviderEndpointSettings::removeCachedModels(std::string_view providerID, SettingsStore& settings) {
  auto cache = loadModelsCache(settings);
  // An unreadable cache also loads as empty, so it ends here and its stored text stays untouched.
  if (cache.erase(std::string(providerID)) == 0) return;
  saveModelsCache(cache, settings);
}

bool ReviewPrecisionGateSettings::isEnabled(const SettingsStore& settings) {
  return settings.boolValue(enabledKey).value_or(false);
}

std::string ReviewPrecisionGateSettings::model(const SettingsStore& settings) {
  const auto stored = settings.stringValue(modelKey);
  if (!stored) return std::string(defaultModel);
  std::string value = trimmed(*stored);
  // Any other text is returned as it is, without being compared with suggestedModels.
  return value.empty() ? std::string(defaultModel) : value;
}

}  // namespace quorvex
