// The access object: the writer's serial thread, the reader pool, and value observation.
#include "PersistenceDatabase/DatabaseAccess.h"

#include "PersistenceDatabase/Connection.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/ThreadChecks.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {
namespace detail {

namespace {

bool intersects(const std::set<std::string>& a, const std::set<std::string>& b) {
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      return true;
    }
  }
  return false;
}

void rollbackQuietly(Connection& connection) {
  if (!connection.database().isInsideTransaction()) return;
  try {
    connection.executeRaw("ROLLBACK TRANSACTION");
  } catch (const DatabaseError&) {
    // The original failure is the one worth reporting.
  }
}

}  // namespace

/// One observation: its fetch, the tables its latest fetch read, and whether a fetch is under way.
/// A commit that arrives during a fetch is kept until the fetch ends, because the fetch may or may not
/// have seen it; it causes a new fetch when it touched a table that fetch read.
struct Observer {
  Observer(std::function<bool(Database&)> fetchAndDeliver, std::function<void()> finish)
      : fetchAndDeliver(std::move(fetchAndDeliver)), finish(std::move(finish)) {}

  /// Called for every commit; true when the caller must schedule a fetch.
  bool changed(const std::set<std::string>& tables) {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    if (fetching) {
      changedDuringFetch.insert(tables.begin(), tables.end());
      return false;
    }
    if (!intersects(region, tables)) return false;
    fetching = true;
    return true;
  }

  /// Called when a fetch delivered; true when another fetch must follow at once.
  bool fetchCompleted(std::set<std::string> tablesRead) {
    std::lock_guard lock(mutex);
    region = std::move(tablesRead);
    if (stopped) return false;
    bool again = intersects(changedDuringFetch, region);
    changedDuringFetch.clear();
    fetching = again;
    return again;
  }

  void stop() {
    std::lock_guard lock(mutex);
    stopped = true;
  }

  /// Stops and ends the stream without an error.
  void end() {
    stop();
    finish();
  }

  const std::function<bool(Database&)> fetchAndDeliver;
  const std::function<void()> finish;

  std::mutex mutex;
  bool stopped = false;
  bool fetching = true;  // the first fetch is scheduled as the observer is registered
  std::set<std::string> region;
  std::set<std::string> changedDuringFetch;
};

bool isInputOutputFailure(const DatabaseError& error) {
  // SQLITE_IOERR_NOMEM is memory running out, not the files.
  return error.kind() == DatabaseError::Kind::sqlite && error.resultCode() == SQLITE_IOERR &&
         error.extendedResultCode() != SQLITE_IOERR_NOMEM;
}

/// The file a path names: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The identity of the file at `path`; absent when there is none.
std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

struct AccessCore : std::enable_shared_from_this<AccessCore> {
  AccessCore(std::string path, bool inMemory, DatabaseConfiguration configuration)
      : path(std::move(path)), inMemory(inMemory), configuration(std::move(configuration)) {}

  // Closes in an order that lets the last connection copy the log into the file, unless the store
  // stopped writing because the files failed: then no connection copies it, as the log can no longer
  // be trusted.
  ~AccessCore() {
    {
      std::lock_guard lock(readersMutex);
      idleReaders.clear();
    }
    executor.reset();  // runs the writes already submitted
    const Stop stop = stopKind();
    const bool keepLog = !inMemory && (stop == Stop::filesFailed || logWasCut());
    if (keepLog && writer) writer->keepLogOnClose();
    writer.reset();
    checkpoints.reset();
    if (keepLog && checkpointer) checkpointer->keepLogOnClose();
    checkpointer.reset();
    // SQLite keeps the log of a file deleted or replaced under it: no later open may apply it to the
    // file found at the path then.
    if (stop == Stop::fileReplaced) {
      for (const auto& [suffix, identity] : {std::pair{"-wal", openedLog}, std::pair{"-shm", openedIndex}}) {
        const std::string file = path + suffix;
        if (identityOf(file) == identity) (void)::unlink(file.c_str());
      }
    }
  }

  // MARK: Files changed under the store

  /// The sentence every later write fails with, once the store stopped writing.
  [[nodiscard]] std::optional<std::string> stopReason() const {
    std::lock_guard lock(stopMutex);
    return stoppedBecause;
  }

  enum class Stop {
    none,
    filesFailed,   ///< an I/O failure or a cut log: the log is not copied into the file at close
    fileReplaced,  ///< the path names another file or none: the close goes as usual (any copy goes to the
                   ///< file the connections opened), and a log SQLite leaves beside the path is removed
  };

  /// From here on every write fails with `sentence` (the first reason given stays).
  void stopWrites(std::string sentence, Stop kind) {
    std::lock_guard lock(stopMutex);
    if (stoppedBecause) return;
    stoppedBecause = std::move(sentence);
    stop = kind;
  }

  [[nodiscard]] Stop stopKind() const {
    std::lock_guard lock(stopMutex);
    return stop;
  }

  void stopWritesAfter(const DatabaseError& error) {
    stopWrites("Quorvex stopped saving to its review database because its files could not be read or written (" +
               error.message() +
               "): another program may have changed or removed them. So that the file keeps what it holds, nothing "
               "more is saved to it until Quorvex starts again. Quit Quorvex, check the data folder and its disk, "
               "then start Quorvex again.",
               Stop::filesFailed);
  }

  void throwIfStopped() const {
    if (auto reason = stopReason()) throw DatabaseError::writesStopped(std::move(*reason));
  }

  /// On the writer's thread: the file at the path is still the one the writer opened, and the log is
  /// not shorter than the frames the last commit left in it. Two stat calls.
  void checkFilesUnchanged(const Connection& connection) {
    if (inMemory) return;
    if (identityOf(path) != opened) {
      stopWrites("The review database \u201C" + path +
                 "\u201D was deleted or replaced by another program while Quorvex was running, so this change and "
                 "later ones cannot be saved. Quit Quorvex, put the file back from a backup if you have one, then "
                 "start Quorvex again.",
                 Stop::fileReplaced);
    } else if (logWasCut(connection.walFrames())) {
      stopWrites("Quorvex stopped saving to its review database because another program shortened or removed its "
                 "write-ahead log \u201C" +
                 path + "-wal\u201D, which held its latest changes. So that the file keeps what it holds, nothing "
                 "more is saved to it until Quorvex starts again. Quit Quorvex, then start it again.",
                 Stop::filesFailed);
    }
    throwIfStopped();
  }

  /// True when the log is shorter than `frames` frames (SQLite's sizes: a 32-byte header, then each
  /// frame a 24-byte header and a page). SQLite itself never shortens the log while it is open.
  [[nodiscard]] bool logWasCut(int frames) const {
    if (frames <= 0) return false;
    struct stat status {};
    const off_t size = ::stat((path + "-wal").c_str(), &status) == 0 ? status.st_size : 0;
    return size < 32 + static_cast<off_t>(frames) * (pageSize + 24);
  }
  /// At close, on the closing thread once the writer's thread stopped.
  [[nodiscard]] bool logWasCut() const { return writer && logWasCut(writer->walFrames()); }

  // MARK: Connections

  std::unique_ptr<Connection> openConnection(int flags, ConnectionRole role) {
    auto connection = std::make_unique<Connection>(path, flags, role);
    if (role == ConnectionRole::writer) {
      auto mode = connection->database().query("PRAGMA journal_mode = WAL").scalar<std::string>();
      std::string lower = mode.value_or("");
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower != "wal") {
        throw DatabaseError::sqlite(SQLITE_ERROR, SQLITE_ERROR, "could not activate WAL Mode at path: " + path);
      }
      connection->executeRaw("PRAGMA synchronous = NORMAL");
      // 8 MiB instead of 2: clearing or writing a large review's comments dirties more pages than the
      // default holds, and a full cache spills them to the log mid-transaction and reads them back.
      connection->executeRaw("PRAGMA cache_size = -8192");
    }
    if (configuration.prepareDatabase) configuration.prepareDatabase(connection->database());
    return connection;
  }

  void openWriter() {
    executor->run([&] {
      writer = inMemory ? openConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY,
                                         ConnectionRole::inMemory)
                        : openConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, ConnectionRole::writer);
      if (inMemory) return;
      pageSize = writer->pageSize();
      opened = identityOf(path);
      openedLog = identityOf(path + "-wal");
      openedIndex = identityOf(path + "-shm");
    });
  }

  std::unique_ptr<Connection> acquireReader() {
    std::unique_lock lock(readersMutex);
    readersAvailable.wait(lock, [&] { return !idleReaders.empty() || openReaders < maximumReaders(); });
    if (!idleReaders.empty()) {
      auto reader = std::move(idleReaders.back());
      idleReaders.pop_back();
      return reader;
    }
    ++openReaders;
    lock.unlock();
    try {
      return openConnection(SQLITE_OPEN_READONLY, ConnectionRole::reader);
    } catch (...) {
      lock.lock();
      --openReaders;
      readersAvailable.notify_one();
      throw;
    }
  }

  void releaseReader(std::unique_ptr<Connection> reader) {
    // A reader left inside a transaction would pin an old snapshot: close it instead of keeping it.
    bool usable = !reader->database().isInsideTransaction();
    if (!usable) reader.reset();
    std::lock_guard lock(readersMutex);
    if (usable) {
      idleReaders.push_back(std::move(reader));
    } else {
      --openReaders;
    }
    readersAvailable.notify_one();
  }

  [[nodiscard]] int maximumReaders() const { return std::max(1, configuration.maximumReaderCount); }

  // MARK: Reads and writes

  /// After a failure of the files (a log cut or removed, a disk failing) or once the file was replaced,
  /// no write reaches the log: a later commit would write its frames past a cut log's end, and a
  /// checkpoint would copy the hole's zeros over the database file.
  void write(const std::function<void(Database&)>& body, bool transaction) {
    executor->run([&] {
      throwIfStopped();
      Connection& connection = *writer;
      if (!transaction) checkFilesUnchanged(connection);
      try {
        if (transaction) connection.executeRaw("BEGIN IMMEDIATE TRANSACTION");
        body(connection.database());
        if (transaction) {
          checkFilesUnchanged(connection);
          connection.executeRaw("COMMIT TRANSACTION");
        }
      } catch (const DatabaseError& error) {
        if (transaction) rollbackQuietly(connection);
        publishChanges(connection);
        if (isInputOutputFailure(error)) {
          stopWritesAfter(error);
          throwIfStopped();
        }
        scheduleCheckpointIfDue(connection);
        throw;
      } catch (...) {
        if (transaction) rollbackQuietly(connection);
        publishChanges(connection);
        scheduleCheckpointIfDue(connection);
        throw;
      }
      publishChanges(connection);
      scheduleCheckpointIfDue(connection);
    });
  }

  /// On the writer's thread: the checkpoint a commit made due runs on a connection of its own beside
  /// the writer (WAL lets a checkpoint and a write run at once), so no write waits for it. One at a
  /// time; commits that make one due while one is queued add nothing.
  void scheduleCheckpointIfDue(Connection& connection) {
    if (!connection.takeCheckpointDue() || checkpointQueued.exchange(true)) return;
    checkpoints->post([this] {
      checkpointQueued = false;
      if (stopReason()) return;
      try {
        if (!checkpointer) {
          checkpointer = openConnection(SQLITE_OPEN_READWRITE, ConnectionRole::checkpointer);
          // A connection opens the log at its first read; until then its checkpoints do nothing.
          checkpointer->executeRaw("SELECT count(*) FROM sqlite_master");
        }
        const int code = checkpointer->checkpoint();
        if ((code & 0xff) == SQLITE_IOERR && code != SQLITE_IOERR_NOMEM) {
          stopWritesAfter(DatabaseError::sqlite(SQLITE_IOERR, code, sqlite3_errstr(code)));
        }
      } catch (const DatabaseError&) {
        // Not opened now: the checkpoint that falls due next tries again.
      }
    });
  }

  void read(const std::function<void(Database&)>& body, std::set<std::string>* region) {
    if (inMemory) {
      executor->run([&] { readOn(*writer, body, region, true); });
      return;
    }
    auto reader = acquireReader();
    try {
      readOn(*reader, body, region, false);
    } catch (const DatabaseError& error) {
      // A read that finds the log cut tells the writer before its next commit writes past the cut.
      if (isInputOutputFailure(error)) stopWritesAfter(error);
      releaseReader(std::move(reader));
      throw;
    } catch (...) {
      releaseReader(std::move(reader));
      throw;
    }
    releaseReader(std::move(reader));
  }

  static void readOn(Connection& connection, const std::function<void(Database&)>& body,
                     std::set<std::string>* region, bool sharedWithWriter) {
    struct CollectorGuard {
      Connection& connection;
      ~CollectorGuard() { connection.setRegionCollector(nullptr); }
    };
    if (connection.database().isInsideTransaction()) {
      // A read nested in a write on the one in-memory connection: it sees the write's state.
      connection.setRegionCollector(region);
      CollectorGuard guard{connection};
      body(connection.database());
      return;
    }
    // Readers of the pool are read-only connections; the shared in-memory one refuses writes here.
    struct QueryOnlyGuard {
      Connection* connection;
      ~QueryOnlyGuard() {
        if (connection == nullptr) return;
        try {
          connection->executeRaw("PRAGMA query_only = 0");
        } catch (const DatabaseError&) {
        }
      }
    };
    if (sharedWithWriter) connection.executeRaw("PRAGMA query_only = 1");
    QueryOnlyGuard queryOnly{sharedWithWriter ? &connection : nullptr};
    connection.executeRaw("BEGIN DEFERRED TRANSACTION");
    try {
      connection.setRegionCollector(region);
      CollectorGuard guard{connection};
      body(connection.database());
    } catch (...) {
      rollbackQuietly(connection);
      throw;
    }
    try {
      connection.executeRaw("COMMIT TRANSACTION");
    } catch (...) {
      rollbackQuietly(connection);
      throw;
    }
  }

  // MARK: Observation

  /// On the writer's thread, after each write: wakes the observers of the tables committed.
  void publishChanges(Connection& connection) {
    auto tables = connection.takeCommittedTables();
    if (tables.empty()) return;
    std::lock_guard lock(observersMutex);
    for (const auto& observer : observers) {
      if (observer->changed(tables)) schedule(observer);
    }
  }

  /// Runs the observer's fetch in the background. The job holds only weak references, so the writer's
  /// thread never owns (and never destroys) the core or an observer.
  void schedule(const std::shared_ptr<Observer>& observer) {
    BackgroundExecutor::shared().post(
        [weakCore = weak_from_this(), weakObserver = std::weak_ptr<Observer>(observer)] {
          runObservation(weakCore, weakObserver);
        });
  }

  static void runObservation(const std::weak_ptr<AccessCore>& weakCore, const std::weak_ptr<Observer>& weakObserver) {
    for (;;) {
      auto observer = weakObserver.lock();
      if (!observer) return;
      auto core = weakCore.lock();
      if (!core) return;
      std::set<std::string> region;
      bool delivered = false;
      try {
        core->read([&](Database& db) { delivered = observer->fetchAndDeliver(db); }, &region);
      } catch (...) {
        core->removeObserver(observer);
        observer->end();
        return;
      }
      if (!delivered) {
        core->removeObserver(observer);
        return;
      }
      if (!observer->fetchCompleted(std::move(region))) return;
    }
  }

  bool addObserver(const std::shared_ptr<Observer>& observer) {
    std::lock_guard lock(observersMutex);
    if (closed) return false;
    observers.push_back(observer);
    return true;
  }

  void removeObserver(const std::shared_ptr<Observer>& observer) {
    std::shared_ptr<Observer> removed;  // released after the lock: its fetch may own anything
    std::lock_guard lock(observersMutex);
    auto found = std::find(observers.begin(), observers.end(), observer);
    if (found == observers.end()) return;
    removed = std::move(*found);
    observers.erase(found);
  }

  /// Ends every stream; later observations end at once.
  void shutdown() {
    std::vector<std::shared_ptr<Observer>> ended;
    {
      std::lock_guard lock(observersMutex);
      closed = true;
      ended = std::move(observers);
      observers.clear();
    }
    for (const auto& observer : ended) observer->end();
  }

  const std::string path;
  const bool inMemory;
  const DatabaseConfiguration configuration;

  mutable std::mutex stopMutex;
  std::optional<std::string> stoppedBecause;
  Stop stop = Stop::none;
  // Written once as the writer opens.
  std::optional<FileIdentity> opened;
  std::optional<FileIdentity> openedLog;
  std::optional<FileIdentity> openedIndex;
  std::int64_t pageSize = 4096;

  // Declared before the writer's executor, whose last jobs may post a checkpoint; the checkpoint's
  // executor runs the jobs it still has as it stops, while its connection is still open.
  std::unique_ptr<Connection> checkpointer;  // only touched on `checkpoints`
  std::atomic<bool> checkpointQueued = false;
  std::unique_ptr<SerialExecutor> checkpoints = std::make_unique<SerialExecutor>("PersistenceDatabase.checkpoint");

  // Declared before the executor so that it outlives the jobs the executor still runs as it stops.
  std::unique_ptr<Connection> writer;  // only touched on `executor`
  std::unique_ptr<SerialExecutor> executor = std::make_unique<SerialExecutor>("PersistenceDatabase.writer");

  std::mutex readersMutex;
  std::condition_variable readersAvailable;
  std::vector<std::unique_ptr<Connection>> idleReaders;
  int openReaders = 0;

  std::mutex observersMutex;
  std::vector<std::shared_ptr<Observer>> observers;
  bool closed = false;
};

}  // namespace detail

// MARK: DatabaseAccess

DatabaseAccess::DatabaseAccess(std::shared_ptr<detail::AccessCore> core) : core_(std::move(core)) {}

DatabaseAccess::~DatabaseAccess() { core_->shutdown(); }

std::unique_ptr<DatabaseAccess> DatabaseAccess::openPool(const std::filesystem::path& path,
                                                         DatabaseConfiguration configuration) {
  auto core = std::make_shared<detail::AccessCore>(path.string(), false, std::move(configuration));
  core->openWriter();
  return std::unique_ptr<DatabaseAccess>(new DatabaseAccess(std::move(core)));
}

std::unique_ptr<DatabaseAccess> DatabaseAccess::openInMemory(DatabaseConfiguration configuration) {
  auto core = std::make_shared<detail::AccessCore>(":memory:", true, std::move(configuration));
  core->openWriter();
  return std::unique_ptr<DatabaseAccess>(new DatabaseAccess(std::move(core)));
}

bool DatabaseAccess::isInMemory() const noexcept { return core_->inMemory; }

void DatabaseAccess::run(Mode mode, const std::function<void(Database&)>& body) const {
  assertNotOnMainThread(mode == Mode::read ? "AppDatabase.read" : "AppDatabase.write");
  switch (mode) {
    case Mode::read: core_->read(body, nullptr); return;
    case Mode::write: core_->write(body, true); return;
    case Mode::writeWithoutTransaction: core_->write(body, false); return;
  }
}

DatabaseObservation DatabaseAccess::startObservation(std::function<bool(Database&)> fetchAndDeliver,
                                                     std::function<void()> finish) const {
  auto observer = std::make_shared<detail::Observer>(std::move(fetchAndDeliver), std::move(finish));
  if (!core_->addObserver(observer)) {
    observer->end();
    return {};
  }
  core_->schedule(observer);
  return DatabaseObservation(core_, observer);
}

void DatabaseObservation::stop() const {
  auto observer = observer_.lock();
  if (!observer) return;
  observer->stop();
  if (auto core = core_.lock()) core->removeObserver(observer);
}

}  // namespace quorvex
