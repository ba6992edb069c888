// The application as the executable assembles it (AppDependencies::live over a temporary data folder,
// the main window, the settings window presenter), for the end-to-end tests: a fixture repository, the
// scripted model server as a custom OpenAI-compatible provider, the ways to the branch diff, and
// pictures of each state that check a settled screen has gone idle.
//
// The main thread is marked as the application marks it, so any blocking git, database or process
// call made from the windows aborts the test.
#pragma once

#include "App/Composition/AppDependencies.h"
#include "App/Settings/SettingsWindowPresenter.h"
#include "App/Windows/MainWindow.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesSettingsMCP/MCPScopeViewModel.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Json.h"
#include "PlatformQt/QtMainQueue.h"
#include "PlatformUpdates/UpdateService.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/Waiting.h"
#include "UITestSupport/WidgetTest.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

class QWidget;

namespace quorvex {
class RepoDetailAIReviewTab;
class RepoDetailView;
}  // namespace quorvex

namespace quorvex::testing::end_to_end {

constexpr const char* kProviderId = "openai-compatible.scripted";
constexpr const char* kModel = "scripted-reviewer";

/// One event of a streamed chat completion carrying `delta`.
std::string sseEvent(const Json& delta, const char* finishReason = nullptr);

/// src/ledger.c: twelve fees, the feature raising the fifth from 5 to 500.
std::string feeLedger(bool feature);
/// A review of that change with one warning on line 5.
Json feeReview();
/// A model's whole answer, streamed: `review` in a fenced block.
ScriptedResponse fencedReviewAnswer(const Json& review);

/// Runs `body` on the background pool and waits: the test's own blocking work, kept off the marked
/// main thread.
template <typename F>
auto offMain(F&& body) {
  return BackgroundExecutor::shared().submit(std::forward<F>(body)).get();
}

bool waitUntil(const std::function<bool()>& done, int milliseconds = 60000);

/// Waits until no animation under `widget` (a cross-fade, a chip fading up) is still running.
void waitForAnimations(QWidget& widget);

/// True once `root` shows a report whose file cards have all been built.
bool reportBuilt(const QWidget& root);

class FixedFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> folder;
  int asked = 0;
  std::optional<std::filesystem::path> pickFolder(QWidget*) override;
};

class EndToEndTest : public WidgetTest {
 protected:
  /// `bundle` names the data folder; `screen` the pictures (<screen>-NN-<state>-<appearance>.png).
  EndToEndTest(std::string bundle, std::string screen);

  void TearDown() override;

  /// Moves the main-thread mark to a thread that has ended, so that no running thread holds it.
  static void moveMainThreadMark();

  /// A provider the user configured earlier: the scripted model server in the user defaults, its key
  /// saved to the keyring when the application starts.
  void configureScriptedProvider();

  /// Assembles the services and windows over the data folder, as launching the executable does.
  void startApp();

  /// Closes the windows and drops every service, as quitting does; the database file is closed.
  void closeApp();

  /// Adds the fixture repository through the folder picker, opens it and its branch against the
  /// default branch; the diff has loaded.
  RepoDetailView* openBranchDiff();

  /// Opens the added repository's branch diff from the sidebar.
  RepoDetailView* reopenBranchDiff();

  /// Puts the fixture repository in the library as `name` and opens its branch `feature/fees` against
  /// main; the diff has loaded.
  RepoDetailView* openLibraryBranchDiff(const std::string& name);

  [[nodiscard]] RepoDetailView* shownScreen() const;

  /// The detail screen's AI review tab, shown.
  static RepoDetailAIReviewTab* showAIReview(RepoDetailView& detail);

  /// Starts the default reviewer from the detail screen's AI review tab; the tab, or null when it
  /// offered no start.
  static RepoDetailAIReviewTab* startReview(RepoDetailView& detail);

  /// Pictures `widget` as the next numbered state, once its animations have ended (saving the picture
  /// lets its layouts settle and reports what it cuts); a settled state then goes idle, and one with a
  /// review running may keep its live indicators going.
  void picture(QWidget& widget, const std::string& state, bool settled = true);

  /// Opens the closed database file anew and reads it through `body`, off the main thread.
  template <typename F>
  auto readBack(F&& body) {
    // The closed application's last connection may still be closing on a background thread (folding
    // its log into the file, which locks it), as may an earlier read's: a connection opened meanwhile
    // finds the file locked, so the read is made again once it can be.
    return offMain([this, &body] {
      constexpr int kLocked = 5;  // SQLITE_BUSY
      std::optional<decltype(body(std::declval<Database&>()))> result;
      const bool read = testing::eventually([&] {
        try {
          const auto database = AppDatabase::open(dataFolder() / "app.sqlite");
          result.emplace(database->read([&body](Database& db) { return body(db); }));
          return true;
        } catch (const DatabaseError& error) {
          if (error.resultCode() != kLocked) throw;
          return false;
        }
      });
      if (!read) throw std::runtime_error("the application's database stayed locked after it closed");
      return std::move(*result);
    });
  }

  [[nodiscard]] std::filesystem::path dataFolder() const { return dataHome.path() / bundle; }

  const std::string bundle;
  const std::string screen;
  QtMainQueue& mainQueue = QtMainQueue::shared();
  TemporaryDirectory dataHome{"app-end-to-end"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  // The fixture's own git work (from the repository's construction on) runs before the windows exist,
  // also after an earlier test marked this thread.
  bool markMoved = (moveMainThreadMark(), true);
  GitRepoBuilder repo;
  ScriptedHttpServer server;
  bool scriptedProvider = false;
  std::optional<RepoID> repoId;
  FixedFolderPicker picker;
  std::optional<AppDependencies> dependencies;
  std::optional<UpdateService> updates;
  std::unique_ptr<MCPScopeViewModel> mcpScope;
  std::optional<SettingsWindowPresenter> settings;
  std::unique_ptr<MainWindow> window;
  int pictures = 0;
};

}  // namespace quorvex::testing::end_to_end
