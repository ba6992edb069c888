// The Secret Service probe and secret-tool wrappers for tests.
#include "TestSupport/SecretServiceSession.h"

#include "PlatformFoundation/Process.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quorvex {

namespace {

// The limit holds for one child process, not for a whole helper: probe() can start three in turn,
// each with its own 60 seconds.
constexpr auto kTimeout = std::chrono::seconds(60);

ProcessResult run(const std::string& executable, std::vector<std::string> arguments,
                  std::optional<std::string> input = std::nullopt) {
  ProcessOptions options;
  options.executable = executable;
  options.arguments = std::move(arguments);
  options.standardInput = std::move(input);
  options.timeout = kTimeout;
  return runProcess(options);
}

/// dbus-send --print-reply=literal: the reply's text, nullopt when the call failed.
std::optional<std::string> busCall(std::vector<std::string> arguments) {
  // The two options go in front because callers pass only the destination, object path, method and
  // its arguments, in that order.
  arguments.insert(arguments.begin(), {"--session", "--print-reply=literal"});
  ProcessResult result = run("dbus-send", std::move(arguments));
  if (!result.succeeded()) return std::nullopt;
  return result.standardOutput;
}

// Goes from the bus to the service to its default collection to that collection's lock, and
// returns the first problem found. The owner check has to stay first, since a message sent to an
// unowned name could make the bus start a service.
std::string probe() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0')
    return "No Secret Service: DBUS_SESSION_BUS_ADDRESS is not set. Run this test through "
           "scripts/with-secret-service (ctest does so for SECRET_SERVICE tests).";
  try {
    // Asking for the owner does not activate a service, so a desktop keyring is never started here.
    auto owner = busCall({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                          "string:org.freedesktop.secrets"});
    if (!owner) return "No Secret Service: the session bus does not answer.";
    if (owner->find("true") == std::string::npos)
      return "No Secret Service: nobody owns org.freedesktop.secrets on the session bus. Run this test "
             "through scripts/with-secret-service.";
    auto alias = busCall({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                          "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
    // Finds the object path inside the padded reply. For "
    // /org/freedesktop/secrets/collection/login\n", begin is 3 and end is 44, so the 41 characters
    // of the path are kept. A failed call and a reply without this prefix both count as having no
    // default collection.
    auto begin = alias ? alias->find("/org/freedesktop/secrets/collection/") : std::string::npos;
    if (begin == std::string::npos) return "No Secret Service: the keyring has no default collection.";
    auto end = alias->find_first_of(" \t\r\n", begin);
    std::string collection = alias->substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    auto locked = busCall({"--dest=org.freedesktop.secrets", collection, "org.freedesktop.DBus.Properties.Get",
                           "string:org.freedesktop.Secret.Collection", "string:Locked"});
    // Only a reply that contains "false" counts as unlocked; a failed call is reported as locked
    // too.
    if (!locked || locked->find("false") == std::string::npos)
      return "No Secret Service: the default keyring collection " + collection + " is locked.";
  } catch (const ProcessError& error) {
    return std::string("No Secret Service: cannot run dbus-send: ") + error.what();
  }
  return {};
}

// Appends each name and value as separate arguments after the subcommand, in the map's name order:
// {"lookup"} with service=s and account=p1 becomes lookup account p1 service s.
std::vector<std::string> withAttributes(std::vector<std::string> arguments, const SecretAttributes& attributes) {
  for (const auto& [name, value] : attributes) {
    arguments.push_back(name);
    arguments.push_back(value);
  }
  return arguments;
}

// Being noreturn lets secretToolLookup end with this call and no return value. An empty exitCode
// is worded as "by signal".
[[noreturn]] void fail(const std::string& command, const ProcessResult& result) {
  throw std::runtime_error("secret-tool " + command + " failed (exit " +
                           (result.exitCode ? std::to_string(*result.exitCode) : std::string("by signal")) +
                           "): " + result.standardError);
}

}  // namespace

std::string secretServiceProblem() {
  static std::once_flag once;
  static std::string problem;
  // Later calls return the stored answer, so a change to the environment or the keyring after the
  // first call goes unnoticed. The flag also makes concurrent first callers wait for the one
  // probe.
  std::call_once(once, [] { problem = probe(); });
  return problem;
}

std::optional<std::string> secretToolLookup(const SecretAttributes& attributes) {
  ProcessResult result = run("secret-tool", withAttributes({"lookup"}, attributes));
  if (result.succeeded()) return result.standardOutput;
  // secret-tool exits 1 without a word when no item matches.
  if (result.exitCode == 1 && result.standardError.empty()) return std::nullopt;
  fail("lookup", result);
}

void secretToolStore(const std::string& label, const SecretAttributes& attributes, const std::string& secret) {
  // The secret travels on standard input, which keeps it out of the argument list that other
  // processes may be able to see.
  ProcessResult result = run("secret-tool", withAttributes({"store", "--label=" + label}, attributes), secret);
  if (!result.succeeded()) fail("store", result);
}

void secretToolClear(const SecretAttributes& attributes) {
  ProcessResult result = run("secret-tool", withAttributes({"clear"}, attributes));
  // Like lookup, clear exits 1 silently when nothing matched.
  if (result.succeeded() || (result.exitCode == 1 && result.standardError.empty())) return;
  fail("clear", result);
}

}  // namespace quorvex
