#include "PlatformKeychain/KeychainStoreLive.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ThreadChecks.h"

#include <libsecret/secret.h>

#include <memory>

namespace quorvex {

namespace {

struct ErrorDeleter {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct HashTableDeleter {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct ValueDeleter {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
struct ObjectDeleter {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
using ServicePtr = std::unique_ptr<SecretService, ObjectDeleter>;

const SecretSchema& schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = KeychainStoreLive::kSchemaName;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return value;
}

/// The status that stands for a libsecret, D-Bus or I/O failure.
std::int32_t statusOf(const GError& error) {
  if (error.domain == SECRET_ERROR) {
    switch (error.code) {
      case SECRET_ERROR_IS_LOCKED: return KeychainError::kStatusInteractionNotAllowed;
      case SECRET_ERROR_NO_SUCH_OBJECT: return KeychainError::kStatusNoSuchKeychain;
      default: return KeychainError::kStatusInternalComponent;
    }
  }
  if (error.domain == G_IO_ERROR && error.code == G_IO_ERROR_CANCELLED) return KeychainError::kStatusUserCanceled;
  if (error.domain == G_DBUS_ERROR) {
    switch (error.code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_INTERFACE:
        return KeychainError::kStatusNotAvailable;
      default: return KeychainError::kStatusInternalComponent;
    }
  }
  // Everything else of GIO comes from reaching the bus itself (no address, socket refused).
  if (error.domain == G_IO_ERROR) return KeychainError::kStatusNotAvailable;
  return KeychainError::kStatusInternalComponent;
}

[[noreturn]] void fail(ErrorPtr error) {
  if (!error) throw KeychainError::osStatus(KeychainError::kStatusInternalComponent, "keyring call failed");
  std::string message = error->message != nullptr ? error->message : "";
  throw KeychainError::osStatus(statusOf(*error), std::move(message));
}

/// Service and account go over D-Bus as strings: they must be UTF-8, and a NUL would cut them short
/// so that two different addresses named one item.
void checkAddress(const std::string& service, const std::string& account) {
  for (const std::string* part : {&service, &account}) {
    if (!text::isValidUTF8(*part) || part->find('\0') != std::string::npos) throw KeychainError::encodingFailed();
  }
}

AttributesPtr attributesFor(const std::string& service, const std::string& account) {
  GHashTable* table = secret_attributes_build(&schema(), "service", service.c_str(), "account", account.c_str(),
                                              static_cast<const char*>(nullptr));
  if (table == nullptr) throw KeychainError::encodingFailed();
  return AttributesPtr(table);
}

/// The process's shared Secret Service connection, with a transfer session open.
ServicePtr connect() {
  GError* rawError = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError);
  if (service == nullptr) fail(ErrorPtr(rawError));
  if (rawError != nullptr) g_error_free(rawError);
  return ServicePtr(service);
}

}  // namespace

std::optional<KeychainStore::Bytes> KeychainStoreLive::readData(const std::string& service,
                                                                const std::string& account) const {
  // A D-Bus round trip that waits for a locked keyring: never on the main thread.
  assertNotOnMainThread("KeychainStore.readData");
  checkAddress(service, account);
  const AttributesPtr attributes = attributesFor(service, account);
  const ServicePtr connection = connect();
  GError* rawError = nullptr;
  ValuePtr value(secret_service_lookup_sync(connection.get(), &schema(), attributes.get(), nullptr, &rawError));
  if (rawError != nullptr) fail(ErrorPtr(rawError));
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (bytes == nullptr && length != 0) throw KeychainError::unexpectedType();
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
  return Bytes(begin, begin + length);
}

void KeychainStoreLive::saveData(const Bytes& data, const std::string& service, const std::string& account) const {
  // A D-Bus round trip that waits for a locked keyring: never on the main thread.
  assertNotOnMainThread("KeychainStore.saveData");
  checkAddress(service, account);
  const AttributesPtr attributes = attributesFor(service, account);
  const ServicePtr connection = connect();
  // Stored as opaque bytes, so any secret (not only text) comes back exactly as given.
  static const char kEmpty = '\0';
  const char* bytes = data.empty() ? &kEmpty : reinterpret_cast<const char*>(data.data());
  const ValuePtr value(secret_value_new(bytes, static_cast<gssize>(data.size()), "application/octet-stream"));
  // The keyring requires a label; it is what keyring managers list the item as.
  const std::string label = service + " (" + account + ")";
  GError* rawError = nullptr;
  // An item with the same attributes in the collection is replaced, never duplicated.
  const gboolean stored = secret_service_store_sync(connection.get(), &schema(), attributes.get(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                                    &rawError);
  if (!stored || rawError != nullptr) fail(ErrorPtr(rawError));
}

void KeychainStoreLive::deleteData(const std::string& service, const std::string& account) const {
  // A D-Bus round trip that waits for a locked keyring: never on the main thread.
  assertNotOnMainThread("KeychainStore.deleteData");
  checkAddress(service, account);
  const AttributesPtr attributes = attributesFor(service, account);
  const ServicePtr connection = connect();
  GError* rawError = nullptr;
  // FALSE without an error means there was nothing to delete, which is no failure.
  secret_service_clear_sync(connection.get(), &schema(), attributes.get(), nullptr, &rawError);
  if (rawError != nullptr) fail(ErrorPtr(rawError));
}

}  // namespace quorvex
