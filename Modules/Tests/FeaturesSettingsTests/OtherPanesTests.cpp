/*
 * Drives the updates, diagnostics and developer settings panes through their models and widgets,
 * and saves screenshots of the states they reach. The updates model is first tested against a
 * recording controller, then with a real UpdateService that reads a signed feed from a scripted
 * local server. Diagnostics exports run a function supplied by the test, on a thread other than
 * the test's, so results are awaited with waitFor rather than read right after a click. Each view
 * refers to its model, and the model to its service or settings, so they are built in that order
 * and destroyed in reverse.
 */
#include "FeaturesSettings/DeveloperSettingsView.h"
#include "FeaturesSettings/DiagnosticsSettingsView.h"
#include "FeaturesSettings/UpdatesSettingsView.h"

#include "PlatformUpdatesTests/UpdateTestKey.h"
#include "SettingsTestFixtures.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/ToolTips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <latch>

namespace quorvex {
namespace other_panes_tests {

using testing::saveScreenshots;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::waitFor;

/// Counts what the updates pane asks of its service.
class RecordingController final : public UpdateControlling {
 public:
  // Public fields let a test set what the model will read and inspect what it wrote.
  bool automatic = false;
  UpdateChannel stored = UpdateChannel::stable;
  // Writes are counted apart from the stored values, so writing a value equal to the old one is
  // still noticed.
  int automaticWrites = 0, channelWrites = 0, checks = 0;
  // One flag answers both questions: whether there is a feed and whether a check is possible.
  bool feed = true;
  UpdateCheckStatus current;

  bool canCheckForUpdates() const override { return feed; }
  bool hasUpdateFeed() const override { return feed; }
  bool automaticallyChecksForUpdates() const override { return automatic; }
  void setAutomaticallyChecksForUpdates(bool on) override {
    automatic = on;
    ++automaticWrites;
  }
  UpdateChannel channel() const override { return stored; }
  void setChannel(UpdateChannel channel) override {
    stored = channel;
    ++channelWrites;
  }
  void checkForUpdates() override { ++checks; }
  const UpdateCheckStatus& status() const override { return current; }
  // The callback is dropped, so a model on this controller never hears of a status change; tests
  // that need one use the real service.
  std::unique_ptr<Observation> observeStatus(std::function<void()>) override { return std::make_unique<Observation>(); }
};

TEST(UpdatesSettingsModelTest, ReadsOnceAndWritesThroughEverySet) {
  RecordingController controller;
  // Has to be set before the model is built, since the model reads its values at construction.
  controller.stored = UpdateChannel::beta;
  UpdatesSettingsModel model(controller, "\u2014");
  EXPECT_EQ(model.version(), "\u2014");
  EXPECT_EQ(model.channel(), UpdateChannel::beta);
  int changes = 0;
  QObject::connect(&model, &UpdatesSettingsModel::changed, [&] { ++changes; });
  // Beta is already selected: the write still reaches the controller, but changed is not emitted
  // because nothing visible differs.
  model.setChannel(UpdateChannel::beta);
  EXPECT_EQ(controller.channelWrites, 1);
  EXPECT_EQ(changes, 0);
  model.setAutomaticallyChecksForUpdates(true);
  EXPECT_TRUE(controller.automatic);
  EXPECT_EQ(changes, 1);
  controller.automatic = false;  // changed elsewhere: shown only by a new model
  EXPECT_TRUE(model.automaticallyChecksForUpdates());
  // Two requests give two checks; the model does not merge them and leaves that to the service.
  model.checkForUpdates();
  model.checkForUpdates();
  EXPECT_EQ(controller.checks, 2);
}

TEST(UpdatesSettingsModelTest, StatusTexts) {
  AppcastItem item{"Quorvex 1.2", "120", "1.2", std::nullopt, "", std::nullopt};
  using Kind = UpdateCheckStatus::Kind;
  // The flag says whether a feed exists. It decides what idle means: an explanation without a
  // feed, and no text at all with one, which leaves the label hidden.
  EXPECT_EQ(updateStatusText({Kind::idle, {}, {}}, false), "This build has no update feed, so it cannot check for updates.");
  EXPECT_EQ(updateStatusText({Kind::idle, {}, {}}, true), std::nullopt);
  EXPECT_EQ(updateStatusText({Kind::checking, {}, {}}, true), "Checking for updates\u2026");
  EXPECT_EQ(updateStatusText({Kind::upToDate, {}, {}}, true), "Quorvex is up to date.");
  EXPECT_EQ(updateStatusText({Kind::updateAvailable, item, {}}, true), "Quorvex 1.2 is available.");
  EXPECT_EQ(updateStatusText({Kind::failed, {}, "offline"}, true), "Couldn't check for updates: offline");
}

class UpdatesPaneTest : public quorvex::testing::WidgetTest {
 protected:
  // The feed is signed once, and any target other than the appcast gets that signature. Feed and
  // signature are captured by value because the handler runs long after this call has returned.
  void serve(const std::string& feed) {
    server.setHandler([feed, signature = key.sign(feed)](const testing::RecordedRequest& request) {
      if (request.target == "/appcast.xml") return ScriptedResponse::body(200, feed);
      return ScriptedResponse::body(200, signature);
    });
  }
  ScriptedHttpServer server;
  testing::UpdateTestKey key;
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  QtMainQueue& mainQueue = QtMainQueue::shared();
  // Collects the links the view asks to open, so no browser is started.
  std::vector<QUrl> opened;
};

TEST_F(UpdatesPaneTest, ACheckShowsTheNewerVersionWithItsNotesAndReleasePage) {
  // The newer version is on the beta channel, so finding 0.3.0 rather than 0.2.0 also shows that
  // the channel picked below reached the service.
  serve(testing::appcast({{"0.2.0", ""}, {"0.3.0", "beta"}}));
  UpdateService service({server.url("/appcast.xml"), key.publicKeyBase64(), "0.1.0"}, *settings, mainQueue);
  UpdatesSettingsModel model(service, "0.1.0 (7)");
  UpdatesSettingsView view(model, [this](const QUrl& url) { opened.push_back(url); });
  view.resize(560, 460);
  view.show();
  EXPECT_EQ(view.channelPicker()->currentText(), "Stable");
  EXPECT_FALSE(view.automaticToggle()->isChecked());
  EXPECT_EQ(view.versionLabel()->text(), "0.1.0 (7)");
  EXPECT_FALSE(view.statusLabel()->isVisible());
  saveScreenshots(view, "UpdatesPane", "idle");

  view.channelPicker()->setCurrentIndex(1);
  // Qt emits activated for a user's choice, not for setCurrentIndex, so the test emits it itself;
  // without this line the channel would not be stored.
  emit view.channelPicker()->activated(1);
  EXPECT_EQ(settings->stringValue(UpdateService::channelKey), "beta");
  view.checkButton()->click();
  // The check finishes through the event loop, which waitFor keeps running.
  ASSERT_TRUE(waitFor([&] { return service.status().kind == UpdateCheckStatus::Kind::updateAvailable; }));
  EXPECT_EQ(view.statusLabel()->text(), "Quorvex 0.3.0 is available.");
  EXPECT_EQ(view.notesLabel()->text(), "Faster diffs in 0.3.0");
  ASSERT_TRUE(view.releasePageButton()->isVisible());
  saveScreenshots(view, "UpdatesPane", "update-available");
  view.releasePageButton()->click();
  ASSERT_EQ(opened.size(), 1U);
  EXPECT_EQ(opened[0], QUrl("https://quorvex.app/releases/0.3.0"));
  // The changelog link is offered only when the build names a page (none by default).
  EXPECT_EQ(view.changelogButton()->isVisible(), !UpdatesSettingsModel::changelogURL().empty());
}

TEST_F(UpdatesPaneTest, ARefusedSignatureIsShownAsAFailedCheck) {
  server.setHandler([](const testing::RecordedRequest& request) {
    // The feed offers 9.0, far newer than the running 0.1.0, so the signature is what stands
    // between it and an available update.
    return ScriptedResponse::body(200, request.target.ends_with(".sig") ? "AAAA" : testing::appcast({{"9.0", ""}}));
  });
  UpdateService service({server.url("/appcast.xml"), key.publicKeyBase64(), "0.1.0"}, *settings, mainQueue);
  UpdatesSettingsModel model(service, "0.1.0");
  UpdatesSettingsView view(model, [](const QUrl&) {});
  view.resize(560, 460);
  view.show();
  view.checkButton()->click();
  ASSERT_TRUE(waitFor([&] { return service.status().kind == UpdateCheckStatus::Kind::failed; }));
  // Only the fixed start is compared; the rest is the service's own reason.
  EXPECT_TRUE(view.statusLabel()->text().startsWith("Couldn't check for updates: "));
  EXPECT_FALSE(view.releasePageButton()->isVisible());
  saveScreenshots(view, "UpdatesPane", "signature-refused");
}

TEST_F(UpdatesPaneTest, WithoutAFeedThePaneSaysSoAndCannotCheck) {
  // Uses the configuration compiled into the build, so this test expects a build that names no
  // feed.
  UpdateService service(builtInUpdateConfiguration("0.1.0"), *settings, mainQueue);
  UpdatesSettingsModel model(service, "0.1.0");
  UpdatesSettingsView view(model, [](const QUrl&) {});
  view.resize(560, 460);
  view.show();
  EXPECT_EQ(view.statusLabel()->text(), "This build has no update feed, so it cannot check for updates.");
  EXPECT_FALSE(view.checkButton()->isEnabled());
  EXPECT_FALSE(view.automaticToggle()->isEnabled());
  saveScreenshots(view, "UpdatesPane", "no-feed");
}

class DiagnosticsPaneTest : public quorvex::testing::WidgetTest {
 protected:
  QtMainQueue& mainQueue = QtMainQueue::shared();
  // Receives the paths that would otherwise be shown in the file manager.
  std::vector<std::filesystem::path> revealed;
};

TEST_F(DiagnosticsPaneTest, ExportsOnceAtATimeAndRevealsOnlyAnExportedFile) {
  TemporaryDirectory folder;
  // Atomic because the exporter increments it on another thread while the test reads it here.
  std::atomic<int> exports{0};
  // Holds the exporter until count_down, so everything checked between the click and that call
  // sees the exporting state, however fast the machine is.
  std::latch release(1);
  const auto file = folder.path() / "quorvex-diagnostics-20261216-070000-with-a-rather-long-name.txt";
  DiagnosticsSettingsModel model(
      [&] {
        ++exports;
        release.wait();
        std::ofstream(file) << "Quorvex Diagnostics\n";
        return file;
      },
      [&](const std::filesystem::path& p) { revealed.push_back(p); }, mainQueue);
  DiagnosticsSettingsView view(model);
  view.resize(460, 220);
  view.show();
  EXPECT_EQ(view.exportButton()->text(), "Export Logs");
  EXPECT_EQ(view.statusLabel()->text(), "The export may include local file paths and agent CLI stderr.");
  saveScreenshots(view, "DiagnosticsPane", "idle");
  // Nothing has been exported yet, so there is no path to reveal and the request is ignored.
  model.revealExport();
  EXPECT_TRUE(revealed.empty());

  view.exportButton()->click();
  // A second request while the first is still blocked must not start another export; the count of
  // 1 below confirms it.
  model.exportLogs();
  EXPECT_EQ(view.exportButton()->text(), "Exporting");
  EXPECT_FALSE(view.exportButton()->isEnabled());
  EXPECT_EQ(view.statusLabel()->text(), "Collecting logs\u2026");
  saveScreenshots(view, "DiagnosticsPane", "exporting");
  // Ignored as well while exporting: the final list holds a single path, the one from the button.
  model.revealExport();
  release.count_down();
  ASSERT_TRUE(waitFor([&] { return model.state().kind == DiagnosticsExportState::Kind::exported; }));
  EXPECT_EQ(exports, 1);
  // Where it went, in full.
  EXPECT_EQ(testing::shownToolTip(*view.statusLabel()), "Exported to " + QString::fromStdString(file.string()));
  EXPECT_TRUE(view.revealButton()->isVisible());
  saveScreenshots(view, "DiagnosticsPane", "exported");
  view.revealButton()->click();
  EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{file}));
}

TEST_F(DiagnosticsPaneTest, AFailedExportShowsItsTextInFull) {
  // The exporter reports failure by throwing, and the exception's text becomes the status line
  // unchanged.
  DiagnosticsSettingsModel model([]() -> std::filesystem::path { throw std::runtime_error("Permission denied: ~/Downloads"); },
                                 [&](const std::filesystem::path& p) { revealed.push_back(p); }, mainQueue);
  DiagnosticsSettingsView view(model);
  view.resize(460, 220);
  view.show();
  bool done = false;
  // The completion callback also runs after a failure, so it signals the end of the export and not
  // its success.
  model.exportLogs([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(view.statusLabel()->text(), "Permission denied: ~/Downloads");
  EXPECT_FALSE(view.revealButton()->isVisible());
  saveScreenshots(view, "DiagnosticsPane", "failed");
  // A failed export leaves no file, so revealing stays without effect.
  model.revealExport();
  EXPECT_TRUE(revealed.empty());
}

TEST(DeveloperPaneTest, SwitchesStoreTheirFlagsAndTheButtonRunsItsAction) {
  // This test has no widget fixture, and Qt needs an application object before the first widget is
  // created.
  quorvex::testing::widgetTestApplication();
  auto settings = makeSettingsStoreMemory();
  int clears = 0;
  DeveloperSettingsModel model(*settings, [&] { ++clears; });
  DeveloperSettingsView view(model);
  view.resize(560, 620);
  view.show();
  // With nothing stored, each switch starts off.
  for (auto* toggle : view.switches()) EXPECT_FALSE(toggle->isChecked());
  saveScreenshots(view, "DeveloperPane", "defaults");
  EXPECT_EQ(view.switches()[0]->text(), "Show raw review thoughts");
  view.switches()[0]->click();
  EXPECT_EQ(settings->boolValue(DeveloperSettingsModel::showRawReviewThoughtsKey), true);
  // The second click writes false, so the stored flag follows the switch both ways.
  view.switches()[0]->click();
  EXPECT_EQ(settings->boolValue(DeveloperSettingsModel::showRawReviewThoughtsKey), false);
  view.clearButton()->click();
  // The button stays usable after a click, and each click runs the action again.
  view.clearButton()->click();
  EXPECT_EQ(clears, 2);
}

}  // namespace
}  // namespace quorvex
