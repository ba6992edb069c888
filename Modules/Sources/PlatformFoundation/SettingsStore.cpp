// Settings in memory or in one JSON file.
//
// The file is a JSON object, keys sorted. Booleans, integers, strings and arrays of strings are plain
// JSON values; a double is a plain number when it reads back as that double, else {"$double": "<text>"}
// (whole numbers such as 2.0 would read back as integers, NaN and infinities have no JSON form); data
// is {"$data": "<base64>"}. A value of any other form (written by hand or by a later version) is kept
// as it is and written back, but reads as no value of any type.
#include "PlatformFoundation/SettingsStore.h"

#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/DataFile.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Hashing.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Time.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>
#include <variant>

namespace quorvex {

namespace {

constexpr std::string_view kDataTag = "$data";
/// The most the settings file may hold; it is read as a data file (readDataFile), so a link, a named
/// pipe or a device in its place is not read either, and writeProblem() names it.
constexpr std::size_t kMaxSettingsFileBytes = kSettingsFileMaximumBytes;
constexpr std::string_view kDoubleTag = "$double";

/// The last alternative holds a value in a form this version does not know.
using Value = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>,
                           std::vector<std::uint8_t>, Json>;

const Logger& settingsLog() {
  static const Logger log(std::string(kLogSubsystem), "Settings");
  return log;
}

bool sameValue(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  // Doubles compare by bits so that NaN equals NaN and -0.0 differs from 0.0.
  if (const double* x = std::get_if<double>(&a)) {
    const double y = std::get<double>(b);
    return std::memcmp(x, &y, sizeof(double)) == 0;
  }
  return a == b;
}

Json encodeDouble(double value) {
  if (std::isfinite(value)) {
    Json plain(value);
    if (auto back = tryParseJson(writeJson(plain)); back && back->is_number_float()) {
      const double read = back->get<double>();
      if (std::memcmp(&read, &value, sizeof(double)) == 0) return plain;
    }
  }
  Json tagged = Json::object();
  tagged[std::string(kDoubleTag)] = fmt::format("{}", value);
  return tagged;
}

std::optional<double> decodeDoubleText(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

Json encodeValue(const Value& value) {
  struct Encoder {
    Json operator()(bool v) const { return Json(v); }
    Json operator()(std::int64_t v) const { return Json(v); }
    Json operator()(double v) const { return encodeDouble(v); }
    Json operator()(const std::string& v) const { return Json(v); }
    Json operator()(const std::vector<std::string>& v) const { return encodeJson(v); }
    Json operator()(const std::vector<std::uint8_t>& v) const {
      Json tagged = Json::object();
      tagged[std::string(kDataTag)] = base64Encode(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
      return tagged;
    }
    Json operator()(const Json& v) const { return v; }
  };
  return std::visit(Encoder{}, value);
}

Value decodeValue(const Json& json) {
  if (json.is_boolean()) return json.get<bool>();
  if (json.is_number_unsigned()) {
    const auto u = json.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    return json;
  }
  if (json.is_number_integer()) return json.get<std::int64_t>();
  if (json.is_number_float()) return json.get<double>();
  if (json.is_string()) return json.get<std::string>();
  if (json.is_array()) {
    std::vector<std::string> strings;
    for (const Json& element : json) {
      if (!element.is_string()) return json;
      strings.push_back(element.get<std::string>());
    }
    return strings;
  }
  if (json.is_object() && json.size() == 1) {
    const std::string& key = json.begin().key();
    const Json& inner = json.begin().value();
    if (key == kDataTag && inner.is_string()) {
      if (auto bytes = base64Decode(inner.get<std::string>()))
        return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
    }
    if (key == kDoubleTag && inner.is_string()) {
      if (auto number = decodeDoubleText(inner.get<std::string>())) return *number;
    }
  }
  return json;
}

struct Observer {
  explicit Observer(std::function<void()> callback) : onChange(std::move(callback)) {}
  std::function<void()> onChange;
  /// Cleared when the handle goes, so a change announced at that moment skips it.
  std::atomic<bool> alive{true};
};

/// Everything a store holds, shared with its observation handles so that a handle may outlive it.
struct State {
  std::mutex mutex;
  std::map<std::string, Value, std::less<>> values;
  std::map<std::string, std::vector<std::shared_ptr<Observer>>, std::less<>> observers;
};

class ObservationLive final : public SettingsStore::Observation {
 public:
  ObservationLive(std::weak_ptr<State> state, std::string key, std::shared_ptr<Observer> observer)
      : state_(std::move(state)), key_(std::move(key)), observer_(std::move(observer)) {}

  ~ObservationLive() override {
    observer_->alive = false;
    auto state = state_.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    auto it = state->observers.find(key_);
    if (it == state->observers.end()) return;
    std::erase(it->second, observer_);
    if (it->second.empty()) state->observers.erase(it);
  }

 private:
  std::weak_ptr<State> state_;
  std::string key_;
  std::shared_ptr<Observer> observer_;
};

class SettingsStoreMemory : public SettingsStore {
 public:
  std::optional<bool> boolValue(std::string_view key) const override { return get<bool>(key); }
  std::optional<std::int64_t> integerValue(std::string_view key) const override { return get<std::int64_t>(key); }
  std::optional<double> doubleValue(std::string_view key) const override {
    std::lock_guard lock(state_->mutex);
    auto it = state_->values.find(key);
    if (it == state_->values.end()) return std::nullopt;
    if (const double* d = std::get_if<double>(&it->second)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&it->second)) return static_cast<double>(*i);
    return std::nullopt;
  }
  std::optional<std::string> stringValue(std::string_view key) const override { return get<std::string>(key); }
  std::optional<std::vector<std::string>> stringArrayValue(std::string_view key) const override {
    return get<std::vector<std::string>>(key);
  }
  std::optional<std::vector<std::uint8_t>> dataValue(std::string_view key) const override {
    return get<std::vector<std::uint8_t>>(key);
  }
  bool contains(std::string_view key) const override {
    std::lock_guard lock(state_->mutex);
    return state_->values.find(key) != state_->values.end();
  }

  void setBool(std::string_view key, bool value) override { set(key, value); }
  void setInteger(std::string_view key, std::int64_t value) override { set(key, value); }
  void setDouble(std::string_view key, double value) override { set(key, value); }
  void setString(std::string_view key, std::string_view value) override { set(key, std::string(value)); }
  void setStringArray(std::string_view key, const std::vector<std::string>& value) override { set(key, value); }
  void setData(std::string_view key, const std::vector<std::uint8_t>& value) override { set(key, value); }

  void remove(std::string_view key) override {
    std::vector<std::shared_ptr<Observer>> toNotify;
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->values.find(key);
      if (it == state_->values.end()) return;
      state_->values.erase(it);
      persistLocked(state_->values);
      toNotify = observersLocked(key);
    }
    notify(toNotify);
  }

  std::unique_ptr<Observation> observe(std::string_view key, std::function<void()> onChange) override {
    auto observer = std::make_shared<Observer>(std::move(onChange));
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->observers.find(key);
      if (it == state_->observers.end()) it = state_->observers.emplace(std::string(key), std::vector<std::shared_ptr<Observer>>{}).first;
      it->second.push_back(observer);
    }
    return std::make_unique<ObservationLive>(state_, std::string(key), std::move(observer));
  }

 protected:
  /// Called under the lock after every change of the values.
  virtual void persistLocked(const std::map<std::string, Value, std::less<>>& values) { (void)values; }

  /// Fills the values before the store is shared (no lock needed).
  void load(std::map<std::string, Value, std::less<>> values) { state_->values = std::move(values); }

 private:
  template <typename T>
  std::optional<T> get(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->values.find(key);
    if (it == state_->values.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return std::nullopt;
  }

  void set(std::string_view key, Value value) {
    std::vector<std::shared_ptr<Observer>> toNotify;
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->values.find(key);
      if (it == state_->values.end()) {
        state_->values.emplace(std::string(key), std::move(value));
      } else if (!sameValue(it->second, value)) {
        it->second = std::move(value);
      } else {
        return;  // unchanged: nothing to write or announce
      }
      persistLocked(state_->values);
      toNotify = observersLocked(key);
    }
    notify(toNotify);
  }

  std::vector<std::shared_ptr<Observer>> observersLocked(std::string_view key) const {
    auto it = state_->observers.find(key);
    if (it == state_->observers.end()) return {};
    return it->second;
  }

  // Outside the lock, so an observer may read the store (or drop its own handle).
  static void notify(const std::vector<std::shared_ptr<Observer>>& observers) {
    for (const auto& observer : observers) {
      if (observer->alive) observer->onChange();
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

void writeSettingsFile(const std::filesystem::path& file, const std::string& text) {
  if (file.has_parent_path()) createPrivateDirectories(file.parent_path());
  writeFileAtomically(file, text, 0600);
}

std::string quotedPath(const std::filesystem::path& path) { return "\u201C" + path.string() + "\u201D"; }

/// Why a write failed, for the user.
std::string writeFailureText(const std::filesystem::path& file, const std::exception& error) {
  std::string cause;
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    const std::error_code code = system->code();
    if (code == std::errc::no_space_on_device || code.value() == EDQUOT) {
      cause = "the disk is full";
    } else if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
               code == std::errc::read_only_file_system) {
      cause = "the data folder cannot be written";
    } else {
      cause = code.message();
    }
  } else {
    cause = error.what();
  }
  return "Your last settings changes were not saved to " + quotedPath(file) + " (" + cause +
         "). Quorvex keeps them while it runs and tries again; free some disk space or make the data folder "
         "writable so they are kept.";
}

/// Why values too large for the file were not written, for the user.
std::string oversizeText(const std::filesystem::path& file, std::size_t bytes) {
  return fmt::format(
      "Your last settings changes were not saved to {}: they would make the settings file {:.1f} MB, larger than the "
      "{} MB Quorvex can read back. Quorvex keeps them while it runs; undo the change that added a very long text or "
      "list so that your settings are saved again.",
      quotedPath(file), static_cast<double>(bytes) / (1024.0 * 1024.0), kMaxSettingsFileBytes / (1024 * 1024));
}

/// Observers of a store's write problem; shared with their handles.
struct ProblemObservers {
  std::mutex mutex;
  std::vector<std::shared_ptr<Observer>> observers;

  void notify() {
    std::vector<std::shared_ptr<Observer>> copy;
    {
      std::lock_guard lock(mutex);
      copy = observers;
    }
    for (const auto& observer : copy) {
      if (observer->alive) observer->onChange();
    }
  }
};

class ProblemObservation final : public SettingsStore::Observation {
 public:
  ProblemObservation(std::weak_ptr<ProblemObservers> list, std::shared_ptr<Observer> observer)
      : list_(std::move(list)), observer_(std::move(observer)) {}
  ~ProblemObservation() override {
    observer_->alive = false;
    if (auto list = list_.lock()) {
      std::lock_guard lock(list->mutex);
      std::erase(list->observers, observer_);
    }
  }

 private:
  std::weak_ptr<ProblemObservers> list_;
  std::shared_ptr<Observer> observer_;
};

class SettingsStoreFile final : public SettingsStoreMemory {
 public:
  SettingsStoreFile(std::filesystem::path file, SettingsFileWriter writer, std::chrono::milliseconds retryInterval)
      : file_(std::move(file)), writer_(std::move(writer)), retryInterval_(retryInterval) {
    load(readFile());
    if (!writable_) {
      problem_ = "Settings changes are not saved: the settings file " + quotedPath(file_) +
                 " could not be read, so Quorvex leaves it as it is. Check that it is a file you can read and write, "
                 "then restart Quorvex.";
      if (refusal_) *problem_ += " " + *refusal_;
    }
  }

  ~SettingsStoreFile() override {
    (void)flush();
    {
      std::lock_guard lock(writeMutex_);
      stopping_ = true;
    }
    retryWake_.notify_all();
  }

  bool flush() override {
    std::unique_lock lock(writeMutex_);
    if (!writable_) return !droppedChanges_;
    // A write that failed is tried again now rather than at the next retry.
    if (failed_ && !writeQueued_ && !stopping_) queueLocked(std::move(*failed_));
    const std::uint64_t target = requested_;
    settled_.wait(lock, [&] { return attempted_ >= target; });
    return succeeded_ >= target;
  }

  std::optional<std::string> writeProblem() const override {
    std::lock_guard lock(writeMutex_);
    return problem_;
  }

  std::unique_ptr<Observation> observeWriteProblem(std::function<void()> onChange) override {
    auto observer = std::make_shared<Observer>(std::move(onChange));
    {
      std::lock_guard lock(problemObservers_->mutex);
      problemObservers_->observers.push_back(observer);
    }
    return std::make_unique<ProblemObservation>(problemObservers_, std::move(observer));
  }

 protected:
  // Under the values' lock: hands a copy to the writer, which takes only the latest one.
  void persistLocked(const std::map<std::string, Value, std::less<>>& values) override {
    std::lock_guard lock(writeMutex_);
    if (!writable_) {
      droppedChanges_ = true;
      return;
    }
    queueLocked(values);
  }

 private:
  // The newer values replace those of a failed write.
  void queueLocked(std::map<std::string, Value, std::less<>> values) {
    failed_.reset();
    pending_ = std::move(values);
    ++requested_;
    retryWake_.notify_all();
    if (writeQueued_) return;
    writeQueued_ = true;
    writerThread_.post([this] { writePending(); });
  }

  void writePending() {
    std::map<std::string, Value, std::less<>> values;
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(writeMutex_);
      values = std::move(pending_);
      pending_.clear();
      generation = requested_;
      writeQueued_ = false;
    }
    Json object = Json::object();
    for (const auto& [key, value] : values) object[key] = encodeValue(value);
    std::optional<std::string> problem;
    bool oversize = false;
    try {
      std::string text = writeJson(object, {.sortKeys = true, .pretty = true});
      text += '\n';
      if (text.size() > kMaxSettingsFileBytes) {
        // A file the next start would refuse to read would lose every setting: the one on disk stays.
        oversize = true;
        problem = oversizeText(file_, text.size());
        if (problem != writeProblem()) {
          settingsLog().error("settings write refused: file={} bytes={} limit={}", file_.string(), text.size(),
                              kMaxSettingsFileBytes);
        }
      } else {
        writer_(file_, text);
      }
    } catch (const std::exception& error) {
      problem = writeFailureText(file_, error);
      // Logged once per cause: the retries that follow fail the same way.
      if (problem != writeProblem()) {
        settingsLog().error("settings write failed: file={} error={}", file_.string(), error.what());
      }
    }
    bool changed = false;
    {
      std::lock_guard lock(writeMutex_);
      if (problem) {
        // Kept for the retry unless newer values are already waiting.
        if (!writeQueued_) failed_ = std::move(values);
      } else {
        succeeded_ = std::max(succeeded_, generation);
      }
      changed = problem != problem_;
      problem_ = problem;
    }
    // Told before the flushes waiting for this write return.
    if (changed) problemObservers_->notify();
    {
      std::lock_guard lock(writeMutex_);
      attempted_ = std::max(attempted_, generation);
    }
    settled_.notify_all();
    if (problem && !oversize) waitToRetry();
  }

  // On the writer thread after a failed write: waits, then tries the same values again, unless a
  // newer change or a flush has queued a write meanwhile or the store is going.
  void waitToRetry() {
    std::unique_lock lock(writeMutex_);
    const bool interrupted =
        retryWake_.wait_for(lock, retryInterval_, [&] { return stopping_ || writeQueued_ || !failed_; });
    if (interrupted || !failed_) return;
    queueLocked(std::move(*failed_));
  }

  std::map<std::string, Value, std::less<>> readFile() {
    std::map<std::string, Value, std::less<>> values;
    std::optional<std::string> text;
    try {
      text = readDataFile(file_, kMaxSettingsFileBytes);
    } catch (const DataFileError& error) {
      // It is there but cannot be read: never replace what we could not see.
      writable_ = false;
      refusal_ = error.what();
      settingsLog().error("settings read failed: file={} error={}", file_.string(), error.what());
      return values;
    }
    if (!text) return values;

    std::string problem;
    try {
      Json json = parseJson(*text);
      if (json.is_object()) {
        for (auto it = json.begin(); it != json.end(); ++it) values.emplace(it.key(), decodeValue(it.value()));
        return values;
      }
      problem = fmt::format("top level is {}, not an object", jsonTypeName(json));
    } catch (const JsonError& error) {
      problem = error.what();
    }
    values.clear();
    moveAside(problem);
    return values;
  }

  void moveAside(const std::string& problem) {
    const std::string base = file_.filename().string() + ".corrupt-" + formatFileNameStamp(now());
    std::filesystem::path target = file_.parent_path() / base;
    std::error_code ec;
    // Two corrupt files within one second must not overwrite each other.
    for (int n = 2; std::filesystem::exists(target, ec); ++n) target = file_.parent_path() / (base + "-" + std::to_string(n));
    std::filesystem::rename(file_, target, ec);
    if (ec) {
      writable_ = false;
      settingsLog().error("settings file corrupt, cannot move aside: file={} reason={} error={}", file_.string(),
                          problem, ec.message());
      return;
    }
    settingsLog().error("settings file corrupt, moved aside: file={} movedTo={} reason={}", file_.string(),
                        target.string(), problem);
  }

  std::filesystem::path file_;
  SettingsFileWriter writer_;
  std::chrono::milliseconds retryInterval_;
  /// False when the file exists but could not be read or moved aside.
  bool writable_ = true;
  /// Why the file was not read, when it is not one Quorvex reads (a link, a named pipe, too large).
  std::optional<std::string> refusal_;
  std::shared_ptr<ProblemObservers> problemObservers_ = std::make_shared<ProblemObservers>();

  // The writer's hand-over: the latest values not yet taken, and the generations of changes
  // requested, attempted and written. Taken inside the values' lock, never the other way round.
  mutable std::mutex writeMutex_;
  std::condition_variable settled_;
  std::condition_variable retryWake_;
  std::map<std::string, Value, std::less<>> pending_;
  /// The values of the last write when it failed and nothing newer is queued.
  std::optional<std::map<std::string, Value, std::less<>>> failed_;
  std::optional<std::string> problem_;
  std::uint64_t requested_ = 0;
  std::uint64_t attempted_ = 0;
  std::uint64_t succeeded_ = 0;
  bool writeQueued_ = false;
  bool stopping_ = false;
  /// A change was made while the file could not be replaced.
  bool droppedChanges_ = false;
  // Last, so it is joined (running what is queued) before the members above go.
  SerialExecutor writerThread_{"app.quorvex.settings-writer"};
};

}  // namespace

std::unique_ptr<SettingsStore> makeSettingsStoreMemory() { return std::make_unique<SettingsStoreMemory>(); }

std::unique_ptr<SettingsStore> makeSettingsStoreFile(const std::filesystem::path& file) {
  return std::make_unique<SettingsStoreFile>(file, &writeSettingsFile, kSettingsRetryInterval);
}

std::unique_ptr<SettingsStore> makeSettingsStoreFile(const std::filesystem::path& file, SettingsFileWriter writer,
                                                     std::chrono::milliseconds retryInterval) {
  return std::make_unique<SettingsStoreFile>(file, std::move(writer), retryInterval);
}

std::unique_ptr<SettingsStore::Observation> SettingsStore::observeWriteProblem(std::function<void()> onChange) {
  (void)onChange;  // a store without a file never has a problem to announce
  return std::make_unique<Observation>();
}

}  // namespace quorvex
