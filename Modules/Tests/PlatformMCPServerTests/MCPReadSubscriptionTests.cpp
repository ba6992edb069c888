/*
 * Drives the subscription registry against real repositories. A test subscribes a URI for a
 * connection's Uuid, commits a write through the stores, and reads from a recording sink which
 * notices came and for whom. The value a new subscription starts from must stay silent, and each
 * later commit must give one notice with the URI exactly as it was sent. Most checks come in
 * pairs: awaitNotices takes the expected notices, then noticesWithin waits a further window to
 * show that no extra one follows. The remaining tests cover the life of an entry: repeats,
 * removal, closed connections, limits and destruction.
 */
#include "PlatformMCPServer/Read/MCPReadSubscriptionRegistry.h"

#include "MCPReadTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace quorvex::testing {
namespace mcp_read_subscription_tests {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Key = MCPReadSubscriptionRegistry::SubscriptionKey;

// Member order matters: the registry is built from stores and sink, so both come before it, and
// reverse destruction takes the registry down first. The repo and review are stored before a test
// body can subscribe, so they belong to the first value and not to a change.
class Subscriptions : public ::testing::Test {
 protected:
  ReadStores stores;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::unique_ptr<MCPReadSubscriptionRegistry> registry = std::make_unique<MCPReadSubscriptionRegistry>(
      stores.comments, stores.overview, stores.reviews, stores.repos, sink);
  Repo repo = stores.storeRepo();
  Review review = stores.storeReview(repo.id);
  Uuid alice = Uuid::random();
  Uuid bob = Uuid::random();

  std::string reviewURI(const std::string& suffix = "") const { return "quorvex://review/" + review.id.description() + suffix; }
};

// One address and one write that must make it notify. Both are functions because the ids are
// random and exist only once the fixture is built. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits or underscores.
struct KindCase {
  const char* name;
  std::function<std::string(const Repo&, const Review&)> uri;
  std::function<void(ReadStores&, const Repo&, const Review&)> change;
};

class SubscriptionKinds : public Subscriptions, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SubscriptionKinds, EveryValueAfterTheFirstNotifiesOnceWithTheURIAsSent) {
  const auto uri = GetParam().uri(repo, review);
  registry->subscribe(uri, alice);
  // This waits the full 150 ms, so a notice for the initial value would be caught here and not be
  // mistaken for the one the change causes.
  EXPECT_THAT(sink->noticesWithin(std::chrono::milliseconds(150)), IsEmpty()) << "subscribing alone notified";
  GetParam().change(stores, repo, review);
  EXPECT_THAT(sink->awaitNotices(1), ElementsAre(ReadNotice{uri, alice}));
  EXPECT_THAT(sink->noticesWithin(), IsEmpty());
}

// Each change below commits one write, so each stream delivers exactly one further value.
namespace changes {
void addRepo(ReadStores& s, const Repo&, const Review&) { s.storeRepo("other"); }
// The later creation time, 09:31 instead of 09:30, keeps the new review apart from the fixture's
// own, which has the default time.
void addReview(ReadStores& s, const Repo& repo, const Review&) { s.storeReview(repo.id, readAt(std::chrono::minutes(1))); }
void saveSummary(ReadStores& s, const Repo&, const Review& review) {
  s.overview->saveSummary(ReviewSummary(review.id, "Fine", "m", std::nullopt, std::nullopt, std::nullopt, readAt()));
}
void addAnnotation(ReadStores& s, const Repo&, const Review& review) { s.storeAnnotation(review.id); }
void finish(ReadStores& s, const Repo&, const Review& review) {
  s.reviews->updateStatus(ReviewStatus::completed, readAt(), std::nullopt, review.id);
}
void retitle(ReadStores& s, const Repo&, const Review& review) { s.reviews->updateTitle("New", review.id); }
void addComment(ReadStores& s, const Repo&, const Review& review) { s.storeComment(review.id); }
}  // namespace changes

// Does the same as the fixture's reviewURI, which the case table cannot reach because its lambdas
// run outside any fixture object.
std::string reviewAddress(const Review& review, const std::string& suffix) {
  return "quorvex://review/" + review.id.description() + suffix;
}

// Each case pairs an address with a write that changes what it shows. Some addresses depend on
// more than one kind of write: /annotations must notify after a saved summary as well as after a
// new annotation, and a file's diff after a mere change of title.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SubscriptionKinds,
    ::testing::Values(
        KindCase{"Repos", [](const Repo&, const Review&) { return std::string("quorvex://repos"); }, changes::addRepo},
        KindCase{"RepoReviews",
                 [](const Repo& repo, const Review&) { return "quorvex://repo/" + repo.id.description() + "/reviews"; },
                 changes::addReview},
        KindCase{"ReviewOnSummary", [](const Repo&, const Review& r) { return reviewAddress(r, ""); },
                 changes::saveSummary},
        KindCase{"AnnotationsOnSummary", [](const Repo&, const Review& r) { return reviewAddress(r, "/annotations"); },
                 changes::saveSummary},
        KindCase{"ReviewOnAnnotation", [](const Repo&, const Review& r) { return reviewAddress(r, "/annotations"); },
                 changes::addAnnotation},
        KindCase{"DiffOnStatus", [](const Repo&, const Review& r) { return reviewAddress(r, "/diff"); }, changes::finish},
        KindCase{"FileDiffOnTitle", [](const Repo&, const Review& r) { return reviewAddress(r, "/diff/src/a.c"); },
                 changes::retitle},
        KindCase{"Comments", [](const Repo&, const Review& r) { return reviewAddress(r, "/comments"); },
                 changes::addComment},
        KindCase{"LowerCaseIdentifier",
                 [](const Repo&, const Review& r) {
                   auto id = r.id.description();
                   // The cast to unsigned char is needed because std::tolower is undefined for
                   // negative values. The test then expects this lower-case text back in the
                   // notice, so the registry must match the id in any case yet keep the
                   // subscriber's spelling.
                   std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
                   return "quorvex://review/" + id + "/comments";
                 },
                 changes::addComment}),
    [](const auto& info) { return std::string(info.param.name); });

// The second round writes the title that is already stored, so the value is equal to the one
// before. A registry that dropped equal values would pass round 0 and time out in round 1.
TEST_F(Subscriptions, EqualSuccessiveValuesStillNotifyEachTime) {
  registry->subscribe(reviewURI("/diff"), alice);
  // One commit at a time: commits close together may reach the stream as one value.
  for (int round = 0; round < 2; ++round) {
    stores.reviews->updateTitle("Same", review.id);
    EXPECT_THAT(sink->awaitNotices(1), ElementsAre(ReadNotice{reviewURI("/diff"), alice})) << "round " << round;
  }
  EXPECT_THAT(sink->noticesWithin(), IsEmpty());
}

TEST_F(Subscriptions, SubscribingTwiceKeepsOneEntryAndOneJob) {
  registry->subscribe(reviewURI("/comments"), alice);
  // The entry is keyed by URI and subscriber together, so this repeat must add nothing. A second
  // job behind the single key would show up below as a second notice.
  registry->subscribe(reviewURI("/comments"), alice);
  EXPECT_THAT(registry->subscriptionKeys(), ElementsAre(Key{reviewURI("/comments"), alice}));
  stores.storeComment(review.id);
  EXPECT_THAT(sink->awaitNotices(1), ElementsAre(ReadNotice{reviewURI("/comments"), alice}));
  EXPECT_THAT(sink->noticesWithin(), IsEmpty()) << "notified once";
}

TEST_F(Subscriptions, TheSameURIFromTwoConnectionsNotifiesEachOnce) {
  registry->subscribe(reviewURI(), alice);
  registry->subscribe(reviewURI(), bob);
  stores.storeAnnotation(review.id);
  // The order is left open because nothing fixes which of the two subscribers is told first.
  EXPECT_THAT(sink->awaitNotices(2), UnorderedElementsAre(ReadNotice{reviewURI(), alice}, ReadNotice{reviewURI(), bob}));
  EXPECT_THAT(sink->noticesWithin(), IsEmpty()) << "each notified once";
}

TEST_F(Subscriptions, UnsubscribingStopsNoticesAndOnlyMatchesTheExactText) {
  const auto upper = reviewURI("/comments");
  // %63 is the escape for the letter c, so this names the same resource as the plain text but is a
  // different string. Unsubscribing compares the strings and must not match it.
  const auto escaped = "quorvex://review/" + review.id.description() + "/%63omments";
  registry->subscribe(upper, alice);
  registry->unsubscribe(escaped, alice);
  // Same text but another connection: bob cannot end alice's subscription.
  registry->unsubscribe(upper, bob);
  EXPECT_THAT(registry->subscriptionKeys(), ElementsAre(Key{upper, alice}));
  registry->unsubscribe(upper, alice);
  EXPECT_THAT(registry->subscriptionKeys(), IsEmpty());
  stores.storeComment(review.id);
  EXPECT_THAT(sink->noticesWithin(), IsEmpty());
}

TEST_F(Subscriptions, ReleasingAConnectionLeavesTheOthersRunningAndRefusesItsLaterSubscribes) {
  registry->subscribe(reviewURI("/comments"), alice);
  registry->subscribe(reviewURI("/diff"), alice);
  registry->subscribe(reviewURI("/comments"), bob);
  // Ends both of alice's entries in one call. Bob's entry has the same URI as one of them and must
  // survive, so the release goes by connection and not by address.
  registry->unsubscribeAll(alice);
  EXPECT_THAT(registry->subscriptionKeys(), ElementsAre(Key{reviewURI("/comments"), bob}));
  // A subscribe of the closed connection that was still under way when it closed.
  registry->subscribe(reviewURI("/comments"), alice);
  // The released connection is remembered, so its late subscribe adds no entry that nobody would
  // ever remove.
  EXPECT_THAT(registry->subscriptionKeys(), ElementsAre(Key{reviewURI("/comments"), bob}));
  stores.storeComment(review.id);
  // The title change is what alice's /diff entry followed. With that entry gone, only the comment
  // written before it gives a notice, and that goes to bob.
  stores.reviews->updateTitle("T", review.id);
  EXPECT_THAT(sink->awaitNotices(1), ElementsAre(ReadNotice{reviewURI("/comments"), bob}));
  EXPECT_THAT(sink->noticesWithin(), IsEmpty()) << "nothing for the released connection";
}

TEST_F(Subscriptions, AnIdentifierThatIsNoUUIDIsHeldButNeverNotifies) {
  // The address has a known form but its id cannot name a stored row. It is kept all the same, so
  // it is listed and can be unsubscribed like any other, but there is nothing to observe for it.
  registry->subscribe("quorvex://review/not-a-uuid/comments", alice);
  registry->subscribe("quorvex://repo/abc/reviews", alice);
  EXPECT_THAT(registry->subscriptionKeys(), UnorderedElementsAre(Key{"quorvex://review/not-a-uuid/comments", alice},
                                                                 Key{"quorvex://repo/abc/reviews", alice}));
  // These two writes would notify well-formed addresses of the same two kinds, so the silence is
  // due to the ids.
  stores.storeComment(review.id);
  stores.storeReview(repo.id);
  EXPECT_THAT(sink->noticesWithin(), IsEmpty());
  registry->unsubscribe("quorvex://review/not-a-uuid/comments", alice);
  EXPECT_THAT(registry->subscriptionKeys(), ElementsAre(Key{"quorvex://repo/abc/reviews", alice}));
}

TEST_F(Subscriptions, ATextThatIsNoAddressChangesNothing) {
  registry->subscribe(reviewURI(), alice);
  // Unlike a known form with a bad id, these texts match no resource form at all, so no entry is
  // made and the existing one stays.
  for (const char* text : {"quorvex://nothing", "", "quorvex://review/V/x", "other://repos"}) registry->subscribe(text, alice);
  EXPECT_THAT(registry->subscriptionKeys(), ElementsAre(Key{reviewURI(), alice}));
}

TEST_F(Subscriptions, AChangeRightAfterSubscribingIsNotified) {
  // No pause between the two: the state the change makes must not be taken for the first value.
  for (int round = 0; round < 5; ++round) {
    const auto uri = reviewURI("/comments");
    const auto subscriber = Uuid::random();
    registry->subscribe(uri, subscriber);
    stores.storeComment(review.id);
    EXPECT_THAT(sink->awaitNotices(1), ElementsAre(ReadNotice{uri, subscriber})) << "round " << round;
    // Without this the earlier subscriber would also hear of the next round's comment, and
    // awaitNotices(1) could return its notice instead of the new one's.
    registry->unsubscribe(uri, subscriber);
  }
}

/// The threads of this process.
int threadCount() {
  // Linux lists the thread count here in a line such as "Threads:", a tab and 12. The prefix is
  // eight characters long, and std::stoi skips the white space after it, giving 12.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  // Reached when the file or the line is missing. Both readings are then -1 and their difference
  // is 0.
  return -1;
}

TEST_F(Subscriptions, ManySubscriptionsShareOneFollowerAndAllNotify) {
  const int before = threadCount();
  std::vector<Uuid> subscribers;
  for (int i = 0; i < 200; ++i) {
    subscribers.push_back(Uuid::random());
    EXPECT_EQ(registry->subscribe(reviewURI("/comments"), subscribers.back()),
              MCPReadSubscriptionRegistry::Outcome::subscribed);
  }
  // One thread for each subscription would add about 200. The margin of 20 leaves room for shared
  // worker threads that start along the way.
  EXPECT_LT(threadCount() - before, 20) << "threads grew with the subscriptions";
  stores.storeComment(review.id);
  // Returns as soon as the 200th notice is in; the 30 seconds are only the upper bound.
  EXPECT_EQ(sink->awaitNotices(200, std::chrono::seconds(30)).size(), 200U);
}

TEST_F(Subscriptions, AConnectionPastItsLimitIsRefusedWhileOthersGoOn) {
  // The last argument allows two entries for each connection. The fixture's registry is replaced
  // before anything has subscribed to it.
  registry = std::make_unique<MCPReadSubscriptionRegistry>(stores.comments, stores.overview, stores.reviews, stores.repos,
                                                           sink, 2);
  using Outcome = MCPReadSubscriptionRegistry::Outcome;
  EXPECT_EQ(registry->subscribe(reviewURI(), alice), Outcome::subscribed);
  EXPECT_EQ(registry->subscribe(reviewURI("/comments"), alice), Outcome::subscribed);
  // A repeat of a held entry still succeeds and takes up no place, so alice remains at two.
  EXPECT_EQ(registry->subscribe(reviewURI("/comments"), alice), Outcome::subscribed);
  EXPECT_EQ(registry->subscribe(reviewURI("/diff"), alice), Outcome::limitReached);
  // Alice is at her limit here, yet a text that is no address is reported as ignored: the form of
  // the address decides before the limit does.
  EXPECT_EQ(registry->subscribe("quorvex://nothing", alice), Outcome::ignored);
  // The limit counts by connection, so bob may take the address that alice was just refused.
  EXPECT_EQ(registry->subscribe(reviewURI("/diff"), bob), Outcome::subscribed);
  EXPECT_THAT(registry->subscriptionKeys(), UnorderedElementsAre(Key{reviewURI(), alice}, Key{reviewURI("/comments"), alice},
                                                                 Key{reviewURI("/diff"), bob}));
}

TEST_F(Subscriptions, DestroyingTheRegistryEndsEveryJob) {
  registry->subscribe(reviewURI("/comments"), alice);
  registry->subscribe("quorvex://repos", bob);
  // The writes that follow would have notified both entries, so a job that outlived the registry
  // would be heard.
  registry.reset();
  stores.storeComment(review.id);
  stores.storeRepo("later");
  EXPECT_THAT(sink->noticesWithin(), IsEmpty());
  // Only the fixture's own pointer may be left. The registry's copy and those of its jobs must be
  // gone.
  EXPECT_EQ(sink.use_count(), 1) << "an observation job still holds the sink";
}

}  // namespace
}  // namespace quorvex::testing
