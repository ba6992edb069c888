/*
 * Covers update checking from its pure parts up to the whole service. The first tests take version
 * ordering, feed parsing, channel rules, signatures and feed addresses one at a time. The service
 * tests then run full checks against a scripted local HTTP server, which hands out a feed and its
 * signature. A check moves the status to checking, and the result arrives through a main queue, so
 * a test must pump Qt events or drain a manual queue before it reads the outcome. Channel,
 * override and automatic checks are all driven through one settings store per test.
 */
#include "PlatformUpdates/UpdateService.h"

#include "PlatformQt/QtMainQueue.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "UpdateTestKey.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace quorvex {
namespace update_service_tests {

using testing::appcast;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::UpdateTestKey;
using Kind = UpdateCheckStatus::Kind;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "PlatformUpdatesTests";
  static char* argv[] = {name, nullptr};
  // Created on the first call and never deleted, so no Qt teardown runs among the static
  // destructors at exit.
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

TEST(UpdateChannelTest, RawValuesNamesAndAllowedChannels) {
  EXPECT_EQ(rawValue(UpdateChannel::stable), "stable");
  EXPECT_EQ(displayName(UpdateChannel::beta), "Beta");
  EXPECT_EQ(updateChannelFromRawValue("beta"), UpdateChannel::beta);
  // Stored values are matched exactly, so the display name is not accepted as a raw value.
  EXPECT_EQ(updateChannelFromRawValue("Beta"), std::nullopt);
  EXPECT_EQ(updateChannelFromRawValue(""), std::nullopt);
  // The set names only the extra tags a channel admits. Stable needs none, because untagged items
  // are offered on every channel.
  EXPECT_TRUE(allowedChannels(UpdateChannel::stable).empty());
  EXPECT_EQ(allowedChannels(UpdateChannel::beta), (std::set<std::string>{"beta"}));
}

struct VersionCase {
  const char* a;
  const char* b;
  // The expected sign of comparing a with b: 1 if a is newer, -1 if it is older, 0 if they are
  // equal.
  int order;
};

class VersionComparisonTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionComparisonTest, OrdersVersionsAsPeopleReadThem) {
  const auto& c = GetParam();
  // Only the sign of the comparison matters, so 5 and 1 both count as 1. Each pair is also
  // compared the other way round, where the sign must flip.
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  EXPECT_EQ(sign(compareVersions(c.a, c.b)), c.order) << c.a << " vs " << c.b;
  EXPECT_EQ(sign(compareVersions(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
}

// Number parts compare as numbers, not as text: 1.10 is newer than 1.9, and 1.01 equals 1.1. A
// pre-release suffix ranks below the plain version, so 1.0 is newer than 1.0b2, and rc1 is newer
// than b9.
INSTANTIATE_TEST_SUITE_P(Cases, VersionComparisonTest,
                         ::testing::Values(VersionCase{"1.0", "1.0", 0}, VersionCase{"1.10", "1.9", 1},
                                           VersionCase{"2", "1.9.9", 1}, VersionCase{"1.0.1", "1.0", 1},
                                           VersionCase{"1.0", "1.0b2", 1}, VersionCase{"1.0b3", "1.0b2", 1},
                                           VersionCase{"1.0rc1", "1.0b9", 1}, VersionCase{"0.10.0", "0.9.12", 1},
                                           VersionCase{"1.01", "1.1", 0}, VersionCase{"120", "119", 1}));

TEST(AppcastTest, ParsesItemsWithTheirVersionsChannelsNotesAndLinks) {
  const std::string feed = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
 <item><title>Quorvex 1.2</title><link>https://quorvex.app/r/1.2</link>
  <description><![CDATA[<h2>New</h2><p>Faster &amp; smaller.</p>]]></description>
  <enclosure url="https://x/y.tar" sparkle:version="120" sparkle:shortVersionString="1.2"/></item>
 <item><title>Quorvex 1.3 beta</title><link>javascript:alert(1)</link><sparkle:version>130</sparkle:version>
  <sparkle:channel>beta</sparkle:channel></item>
 <item><title>No version</title></item>
</channel></rss>)";
  const auto items = parseAppcast(feed);
  // Three items go in and two come out, because an item without a version is dropped and does not
  // fail the whole feed.
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].version, "120");
  EXPECT_EQ(items[0].displayVersion, "1.2");
  EXPECT_EQ(items[0].releasePageURL, "https://quorvex.app/r/1.2");
  // Tags are removed with nothing put in their place, so the heading and the paragraph run
  // together. The entity sits in a CDATA section, where XML leaves it alone, and it stays
  // undecoded here too.
  EXPECT_EQ(items[0].releaseNotes, "NewFaster &amp; smaller.");
  EXPECT_FALSE(items[0].channel);
  EXPECT_EQ(items[1].channel, "beta");
  // This item has no short version string, so the display version falls back to the version
  // itself.
  EXPECT_EQ(items[1].displayVersion, "130");
  EXPECT_FALSE(items[1].releasePageURL);  // only web addresses are offered
  // Two kinds of failure raise the same error: XML that breaks off early, and well-formed XML that
  // is not an RSS feed.
  EXPECT_THROW((void)parseAppcast("<rss><channel><item>"), UpdateError);
  EXPECT_THROW((void)parseAppcast("<feed xmlns='http://www.w3.org/2005/Atom'/>"), UpdateError);
}

TEST(AppcastTest, ChannelRulesOfferUntaggedItemsAndOnlyTheAllowedTaggedOnes) {
  const auto items = parseAppcast(appcast({{"1.1", ""}, {"1.3", "beta"}, {"1.4", "nightly"}, {"1.2", ""}}));
  // Stable sees only the untagged 1.1 and 1.2 and takes the newer, although it comes last in the
  // feed. Beta adds 1.3. The nightly 1.4 is the highest of all but is offered to neither.
  EXPECT_EQ(newestApplicableItem(items, allowedChannels(UpdateChannel::stable), "1.0")->version, "1.2");
  EXPECT_EQ(newestApplicableItem(items, allowedChannels(UpdateChannel::beta), "1.0")->version, "1.3");
  // An item must be strictly newer than the running version, so 1.2 is not offered to 1.2.
  EXPECT_FALSE(newestApplicableItem(items, allowedChannels(UpdateChannel::stable), "1.2"));
  EXPECT_FALSE(newestApplicableItem(items, allowedChannels(UpdateChannel::beta), "2.0"));
}

TEST(FeedSignatureTest, AcceptsOnlyTheSignatureOfThisFeedByThisKey) {
  UpdateTestKey key, other;
  const std::string feed = appcast({{"1.1", ""}});
  const std::string signature = key.sign(feed);
  // A line break at the end of the signature is tolerated, as a signature file may well end in
  // one. The feed gets no such leeway: one extra space makes the check fail.
  EXPECT_TRUE(verifyFeedSignature(feed, signature + "\n", key.publicKeyBase64()));
  EXPECT_FALSE(verifyFeedSignature(feed + " ", signature, key.publicKeyBase64()));
  EXPECT_FALSE(verifyFeedSignature(feed, signature, other.publicKeyBase64()));
  EXPECT_FALSE(verifyFeedSignature(feed, "bm90IGEgc2lnbmF0dXJl", key.publicKeyBase64()));
  EXPECT_FALSE(verifyFeedSignature(feed, signature, ""));
  EXPECT_FALSE(verifyFeedSignature(feed, "%%%", key.publicKeyBase64()));
}

struct OverrideCase {
  const char* name;
  std::optional<std::string> override;
  std::optional<std::string> builtIn;
  // Empty when the override is refused; otherwise the override text itself.
  std::optional<std::string> result;
};

class FeedOverrideTest : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(FeedOverrideTest, AcceptsOnlyAnOverrideOnTheBuiltInHost) {
  EXPECT_EQ(FeedOverride::validatedOverride(GetParam().override, GetParam().builtIn), GetParam().result);
}

const std::string kBuiltIn = "https://updates.quorvex.app/appcast.xml";
// The host must equal the built-in one character for character, so even a capital letter is
// refused. Scheme, port and path may differ, and an accepted override comes back unchanged.
// Without a built-in feed there is no host to compare with, so nothing is accepted. The names
// become part of the test names, so they hold only letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedOverrideTest,
    ::testing::Values(OverrideCase{"Absent", std::nullopt, kBuiltIn, std::nullopt},
                      OverrideCase{"Empty", "", kBuiltIn, std::nullopt},
                      OverrideCase{"Blank", "   ", kBuiltIn, std::nullopt},
                      OverrideCase{"BarePath", "/appcast-beta.xml", kBuiltIn, std::nullopt},
                      OverrideCase{"OtherHost", "https://evil.example/appcast.xml", kBuiltIn, std::nullopt},
                      OverrideCase{"HostInOtherCase", "https://Updates.quorvex.app/a.xml", kBuiltIn, std::nullopt},
                      OverrideCase{"NoBuiltInFeed", "https://updates.quorvex.app/a.xml", std::nullopt, std::nullopt},
                      OverrideCase{"SameHostOtherPathSchemeAndPort", "http://updates.quorvex.app:8443/beta/a.xml",
                                   kBuiltIn, "http://updates.quorvex.app:8443/beta/a.xml"}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain http is allowed for the loopback address and localhost alone. The exception covers http
// only, so ftp to the same address is still refused.
TEST(FeedURLTest, HttpsEverywhereAndPlainHttpOnlyToThisMachine) {
  EXPECT_TRUE(isAllowedFeedURL("https://updates.quorvex.app/appcast.xml"));
  EXPECT_TRUE(isAllowedFeedURL("http://127.0.0.1:8080/appcast.xml"));
  EXPECT_TRUE(isAllowedFeedURL("http://localhost/appcast.xml"));
  EXPECT_FALSE(isAllowedFeedURL("http://updates.quorvex.app/appcast.xml"));
  EXPECT_FALSE(isAllowedFeedURL("file:///tmp/appcast.xml"));
  EXPECT_FALSE(isAllowedFeedURL("ftp://127.0.0.1/appcast.xml"));
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { application(); }
  // The signature is expected at the feed's own path with .sig added. The handler captures copies,
  // so the caller's strings may go away, and a second call replaces what is served.
  void serve(const std::string& feed, const std::string& signature) {
    server.setHandler([feed, signature](const testing::RecordedRequest& request) {
      if (request.target == "/appcast.xml") return ScriptedResponse::body(200, feed);
      if (request.target == "/appcast.xml.sig") return ScriptedResponse::body(200, signature);
      return ScriptedResponse::body(404, "");
    });
  }
  UpdateConfiguration configuration(std::string version = "1.1") {
    return {server.url("/appcast.xml"), key.publicKeyBase64(), std::move(version)};
  }
  // Runs one check to its end. The result is delivered through the Qt main queue, so events must
  // be pumped while waiting. A check that is refused at once has already left the checking state,
  // and the wait then ends immediately. After 30 seconds the expectation fails and the current
  // status is returned all the same.
  UpdateCheckStatus check(UpdateService& service) {
    service.checkForUpdates();
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.status().kind != Kind::checking; }, 30000));
    return service.status();
  }

  // These members outlive the services, which are locals of the test bodies and hold on to the
  // settings and the queue during a check.
  ScriptedHttpServer server;
  UpdateTestKey key;
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  QtMainQueue& mainQueue = QtMainQueue::shared();
};

TEST_F(UpdateServiceTest, ChannelAndAutomaticChecksLiveInTheSettings) {
  UpdateService service(configuration(), *settings, mainQueue);
  EXPECT_EQ(service.channel(), UpdateChannel::stable);
  EXPECT_FALSE(service.automaticallyChecksForUpdates());
  // Anything that is not an exact known raw value reads as stable, including the display name
  // Beta. The service is built before these writes, so the channel is read from the settings on
  // each call and not kept from construction.
  for (const char* stored : {"Beta", "stable", "nightly", ""}) {
    settings->setString(UpdateService::channelKey, stored);
    EXPECT_EQ(service.channel(), UpdateChannel::stable) << stored;
  }
  service.setChannel(UpdateChannel::beta);
  EXPECT_EQ(settings->stringValue(UpdateService::channelKey), "beta");
  service.setChannel(UpdateChannel::stable);
  EXPECT_EQ(settings->stringValue(UpdateService::channelKey), "stable");
  // With the channel key removed first, the check below shows that changing the automatic setting
  // does not write the channel as a side effect.
  settings->remove(UpdateService::channelKey);
  service.setAutomaticallyChecksForUpdates(false);
  EXPECT_FALSE(service.automaticallyChecksForUpdates());
  EXPECT_FALSE(settings->contains(UpdateService::channelKey));
}

TEST_F(UpdateServiceTest, ASignedFeedTellsOfTheNewestVersionOfTheChannel) {
  const std::string feed = appcast({{"1.2", ""}, {"1.3", "beta"}});
  serve(feed, key.sign(feed));
  UpdateService service(configuration("1.1"), *settings, mainQueue);
  int notifications = 0;
  auto observation = service.observeStatus([&] { ++notifications; });
  auto status = check(service);
  ASSERT_EQ(status.kind, Kind::updateAvailable) << status.message;
  // The running version is 1.1, and the feed also holds a 1.3 tagged beta, which the stable
  // channel passes over.
  EXPECT_EQ(status.item->displayVersion, "1.2");
  EXPECT_EQ(status.item->releasePageURL, "https://quorvex.app/releases/1.2");
  EXPECT_EQ(status.item->releaseNotes, "Faster diffs in 1.2");
  EXPECT_EQ(notifications, 2);  // checking, then the result

  service.setChannel(UpdateChannel::beta);
  EXPECT_EQ(check(service).item->version, "1.3");
  // The channel is still beta in the shared settings, so 1.3 is the newest item for this service
  // as well, and it equals the running version.
  UpdateService current(configuration("1.3"), *settings, mainQueue);
  EXPECT_EQ(check(current).kind, Kind::upToDate);
  // Nothing but the feed and its signature is fetched.
  for (const auto& request : server.requests()) EXPECT_EQ(request.method, "GET");
  // Three checks were made, and each fetched the feed and the signature: 3 x 2 = 6.
  EXPECT_EQ(server.requestCount(), 6U);
}

TEST_F(UpdateServiceTest, AFeedWhoseSignatureDoesNotMatchIsRefused) {
  const std::string feed = appcast({{"9.0", ""}});
  UpdateTestKey other;
  // The signature is well formed but made with another key. Version 9.0 would be an update for
  // 1.1, so only the signature can stand in its way.
  serve(feed, other.sign(feed));
  UpdateService service(configuration(), *settings, mainQueue);
  const auto status = check(service);
  EXPECT_EQ(status.kind, Kind::failed);
  EXPECT_NE(status.message.find("signature"), std::string::npos);
  serve(feed, "");
  EXPECT_EQ(check(service).kind, Kind::failed);
}

TEST_F(UpdateServiceTest, APlainHttpFeedOnAnotherHostIsNeverFetched) {
  UpdateService service({"http://updates.quorvex.app/appcast.xml", key.publicKeyBase64(), "1.0"}, *settings, mainQueue);
  const auto status = check(service);
  EXPECT_EQ(status.kind, Kind::failed);
  // The message has to name https, which tells this refusal apart from a mere connection failure.
  EXPECT_NE(status.message.find("https"), std::string::npos);
}

TEST_F(UpdateServiceTest, AnOverrideOnTheBuiltInHostIsReadInstead) {
  const std::string feed = appcast({{"2.0", ""}});
  server.setHandler([&](const testing::RecordedRequest& request) {
    // Only the paths under /beta answer, so a result of 2.0 can come from nowhere but the
    // override.
    if (request.target == "/beta/appcast.xml") return ScriptedResponse::body(200, feed);
    if (request.target == "/beta/appcast.xml.sig") return ScriptedResponse::body(200, key.sign(feed));
    return ScriptedResponse::body(404, "");
  });
  UpdateService service(configuration(), *settings, mainQueue);
  // An override on another host is ignored and the built-in address stays in force. The setting is
  // changed after the service was built, so the address is worked out when it is asked for.
  settings->setString(FeedOverride::key, "https://elsewhere.example/beta/appcast.xml");
  EXPECT_EQ(service.feedURL(), server.url("/appcast.xml"));
  settings->setString(FeedOverride::key, server.url("/beta/appcast.xml"));
  EXPECT_EQ(check(service).item->version, "2.0");
}

TEST_F(UpdateServiceTest, WithoutAFeedNothingCanBeChecked) {
  UpdateService service({std::nullopt, "", "1.0"}, *settings, mainQueue);
  EXPECT_FALSE(service.hasUpdateFeed());
  EXPECT_FALSE(service.canCheckForUpdates());
  // Asking for a check without a feed does nothing: the status stays idle and does not turn to
  // failed.
  service.checkForUpdates();
  EXPECT_EQ(service.status().kind, Kind::idle);
  EXPECT_FALSE(builtInUpdateConfiguration("1.0").feedURL);  // this build names no feed
}

TEST_F(UpdateServiceTest, AutomaticChecksRunOnlyOnceTurnedOnAndThenDaily) {
  const std::string feed = appcast({{"1.0", ""}});
  serve(feed, key.sign(feed));
  // Time on this queue moves only through advance(), so the interval passes without real waiting.
  // The HTTP requests still take real time.
  ManualMainQueue manual;
  UpdateService service(configuration("1.0"), *settings, manual);
  // Automatic checks are off in fresh settings, so starting them has no visible effect until the
  // switch is turned on, which begins a check at once.
  service.startAutomaticChecks();
  EXPECT_EQ(service.status().kind, Kind::idle);
  service.setAutomaticallyChecksForUpdates(true);
  EXPECT_EQ(service.status().kind, Kind::checking);
  // The answer comes from real network work and is delivered only when the queue is drained, so
  // this drains and sleeps in turn. The limit is 6000 rounds of 5 ms, about 30 seconds.
  const auto settle = [&] {
    for (int i = 0; i < 6000 && service.status().kind == Kind::checking; ++i) {
      manual.drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  settle();
  EXPECT_EQ(service.status().kind, Kind::upToDate);
  // The check may already have answered inside advance(): count the checks that started.
  int started = 0;
  // The comparison adds 1 for a notification seen while checking and 0 for any other, so the
  // result's notification is not counted.
  const auto observation = service.observeStatus([&] { started += service.status().kind == Kind::checking; });
  manual.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UpdateService::kAutomaticCheckInterval));
  EXPECT_EQ(started, 1);
  settle();
  // Two checks have run, one on turning the switch on and one after the interval, with two
  // requests each: 2 x 2 = 4.
  EXPECT_EQ(server.requestCount(), 4U);
  service.setAutomaticallyChecksForUpdates(false);
  // With the switch off, another full interval leaves the status at the last result.
  manual.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UpdateService::kAutomaticCheckInterval));
  EXPECT_EQ(service.status().kind, Kind::upToDate);
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace update_service_tests {

TEST_F(UpdateServiceTest, AutomaticChecksTurnedOnInAnEarlierRunResumeAtLaunch) {
  const std::string feed = appcast({{"1.0", ""}});
  serve(feed, key.sign(feed));
  // The setting has to be stored before the service is built, because the constructor is what
  // reads it and starts the first check. The test never calls startAutomaticChecks().
  settings->setBool(UpdateService::automaticChecksKey, true);
  ManualMainQueue manual;
  UpdateService service(configuration("1.0"), *settings, manual);
  EXPECT_EQ(service.status().kind, Kind::checking);
  const auto settle = [&] {
    for (int i = 0; i < 6000 && service.status().kind == Kind::checking; ++i) {
      manual.drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  settle();
  EXPECT_EQ(service.status().kind, Kind::upToDate);
  // The daily chain runs from the launch on; its check may already have answered inside advance().
  int started = 0;
  const auto observation = service.observeStatus([&] { started += service.status().kind == Kind::checking; });
  // One interval must start exactly one further check; a count of two would mean that two timer
  // chains were running.
  manual.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UpdateService::kAutomaticCheckInterval));
  EXPECT_EQ(started, 1);
  settle();
  // The check at launch and the one after the interval fetch the feed and its signature each: 2 x
  // 2 = 4.
  EXPECT_EQ(server.requestCount(), 4U);

  settings->setBool(UpdateService::automaticChecksKey, false);
  // A service built with the setting stored as false starts no check, so its status is idle
  // straight after construction.
  UpdateService off(configuration("1.0"), *settings, manual);
  EXPECT_EQ(off.status().kind, Kind::idle);
}

}  // namespace
}  // namespace quorvex
