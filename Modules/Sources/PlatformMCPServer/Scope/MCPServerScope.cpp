/*
 * Turns scopes into JSON and back, keeps them in settings or memory, and holds the one in force.
 * The store's executor runs each read or change of its scope, flags and feeds one at a time, and
 * publishing happens within such a run, so subscribers get scopes in the order they took force.
 */
#include "PlatformMCPServer/Scope/MCPServerScope.h"

#include <vector>

namespace quorvex {

MCPServerScope JsonCoding<MCPServerScope>::decode(const Json& value, std::string_view path) {
  JsonObjectReader reader(value, std::string(path));
  const auto kind = reader.required<MCPServerScope::Kind>("kind");
  if (kind == MCPServerScope::Kind::all) return MCPServerScope::all();
  const auto ids = reader.optional<std::vector<std::string>>("ids").value_or(std::vector<std::string>{});
  return MCPServerScope::allowList({ids.begin(), ids.end()});
}

Json JsonCoding<MCPServerScope>::encode(const MCPServerScope& scope) {
  JsonObjectWriter writer;
  writer.set("kind", scope.kind);
  if (scope.kind == MCPServerScope::Kind::allowList)
    writer.set("ids", std::vector<std::string>(scope.ids.begin(), scope.ids.end()));
  return writer.take();
}

std::optional<MCPServerScope> MCPScopeSettingsPersistence::load() {
  const auto data = settings_.dataValue(key);
  if (!data) return std::nullopt;
  return decodeJsonText<MCPServerScope>(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

void MCPScopeSettingsPersistence::save(const MCPServerScope& scope) {
  const auto text = encodeJsonText(scope);
  settings_.setData(key, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::optional<MCPServerScope> MCPScopeInMemoryPersistence::load() {
  return executor_.run([&] { return scope_; });
}

void MCPScopeInMemoryPersistence::save(const MCPServerScope& scope) {
  executor_.run([&] { scope_ = scope; });
}

MCPServerScopeStore::MCPServerScopeStore(std::shared_ptr<MCPScopePersistence> persistence, MCPServerScope initial)
    : persistence_(std::move(persistence)), scope_(std::move(initial)) {}

void MCPServerScopeStore::loadIfNeeded() {
  executor_.run([&] {
    if (loaded_) return;
    auto stored = persistence_->load();
    // The user's update since start-up stays in force over what was stored before it.
    if (stored && !updated_) scope_ = std::move(*stored);
    // Reached only when load did not throw, so a failed load is tried again by the next call. If
    // an update to all came before a first load that finds an allow-list, all stays in force and
    // is published once more.
    loaded_ = true;
    publish();
  });
}

bool MCPServerScopeStore::isAuthorized(const std::string& repoID) {
  try {
    loadIfNeeded();
  } catch (const std::exception&) {
    // The scope in force answers; the next check loads again.
  }
  // A separate run from the load, so an update coming between the two already counts for this
  // answer.
  return executor_.run([&] { return scope_.includes(repoID); });
}

MCPServerScope MCPServerScopeStore::currentScope() {
  return executor_.run([&] { return scope_; });
}

void MCPServerScopeStore::update(const MCPServerScope& scope) {
  executor_.run([&] {
    scope_ = scope;
    updated_ = true;
    persistence_->save(scope);
    publish();
  });
}

Stream<MCPServerScope> MCPServerScopeStore::changes() {
  auto [stream, feed] = makeChannel<MCPServerScope>();
  const auto id = Uuid::random();
  // Registering the feed and pushing the current scope in one run lets no update slip between
  // them.
  executor_.run([&] {
    feeds_.emplace(id, feed);
    feed.push(scope_);
  });
  // The weak pointer keeps a feed from holding the store alive. Erasing is posted so that it
  // cannot disturb publish while that walks the map.
  feed.onTermination([weak = weak_from_this(), id](ChannelTermination) {
    if (auto self = weak.lock()) self->executor_.post([self, id] { self->feeds_.erase(id); });
  });
  return std::move(stream);
}

void MCPServerScopeStore::publish() {
  for (const auto& [id, feed] : feeds_) feed.push(scope_);
}

}  // namespace quorvex
