// The values of the agent contracts: which differences make two values unequal, and hashes that agree.
#include "CoreReviewEngine/AgentContracts.h"

#include "EqualityCases.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace quorvex {
namespace agent_contracts_tests {

using enginetest::EqualityCase;
using enginetest::equalityCase;

using Outcome = AgentPermissionOutcome;
using Availability = ExternalAgentAvailability;
using Descriptor = ExternalAgentDescriptor;
using Snapshot = ExternalAgentCatalogSnapshot;

// Compares pairs of agent values, listed in a table with the expected verdict: permission
// outcomes, availability states, descriptors, catalog snapshots and factory errors. The
// descriptors defined here are the building blocks of the snapshot rows and are never changed. The
// tests after the table look at what pairs cannot show: the identity of a renamed descriptor, the
// merging of equal states in a set, and the data an error carries.
const Descriptor claude{ReviewerID("acp/claude"), "Claude Code"};
const Descriptor codex{ReviewerID("acp/codex"), "Codex CLI"};
const Descriptor mine{ReviewerID("acp/mine"), "Mine"};

class AgentContractValuesTest : public ::testing::TestWithParam<EqualityCase> {};

// The verdict travels with the pair and is handed to the case's own check, so rows of different
// value types share this one test.
TEST_P(AgentContractValuesTest, EqualityAndHash) { GetParam().check(GetParam().equal); }

// Several rows guard distinctions that are easy to lose. An empty option id is still a selection,
// and an empty login message is not the same as none. The same message under another state is
// another value. A checking state, however, ignores a message: that row fills the members
// directly, because `checking()` takes no text. In a snapshot the order of the descriptors counts,
// while the removable ids compare equal in either order.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentContractValuesTest,
    ::testing::Values(
        equalityCase("SelectedSameOption", true, Outcome::selected("a"), Outcome::selected("a")),
        equalityCase("SelectedOtherOption", false, Outcome::selected("a"), Outcome::selected("b")),
        equalityCase("SelectedVersusCancelled", false, Outcome::selected("a"), Outcome::cancelled()),
        equalityCase("SelectedEmptyIdVersusCancelled", false, Outcome::selected(""), Outcome::cancelled()),
        equalityCase("TwoCancelled", true, Outcome::cancelled(), Outcome::cancelled()),
        equalityCase("RefusedVersusCancelled", false, Outcome::refused(), Outcome::cancelled()),
        equalityCase("TwoRefused", true, Outcome::refused(), Outcome::refused()),
        equalityCase("NotLoggedInBothWithoutMessage", true, Availability::notLoggedIn(), Availability::notLoggedIn()),
        equalityCase("NotLoggedInAbsentVersusEmptyMessage", false, Availability::notLoggedIn(),
                     Availability::notLoggedIn("")),
        equalityCase("NotLoggedInSameMessage", true, Availability::notLoggedIn("Run login"),
                     Availability::notLoggedIn("Run login")),
        equalityCase("NotLoggedInOtherMessage", false, Availability::notLoggedIn("a"), Availability::notLoggedIn("b")),
        equalityCase("ErrorSameMessage", true, Availability::error("boom"), Availability::error("boom")),
        equalityCase("ErrorOtherMessage", false, Availability::error("boom"), Availability::error("bang")),
        equalityCase("ErrorVersusNotLoggedIn", false, Availability::error("x"), Availability::notLoggedIn("x")),
        equalityCase("AvailableVersusNotInstalled", false, Availability::available(), Availability::notInstalled()),
        equalityCase("CheckingIgnoresAStrayMessage", true, Availability::checking(),
                     Availability{Availability::Case::checking, std::string("stray")}),
        equalityCase("DescriptorSameMembers", true, claude, Descriptor{ReviewerID("acp/claude"), "Claude Code"}),
        equalityCase("DescriptorSameIdOtherName", false, claude, Descriptor{ReviewerID("acp/claude"), "Claude"}),
        equalityCase("SnapshotSameContent", true,
                     Snapshot{{claude, mine}, {ReviewerID("acp/mine"), ReviewerID("acp/x")}},
                     Snapshot{{claude, mine}, {ReviewerID("acp/x"), ReviewerID("acp/mine")}}),
        equalityCase("SnapshotDescriptorsInAnotherOrder", false, Snapshot{{claude, codex}, {}},
                     Snapshot{{codex, claude}, {}}),
        equalityCase("SnapshotOtherRemovableIds", false, Snapshot{{claude}, {ReviewerID("acp/mine")}},
                     Snapshot{{claude}, {}}),
        equalityCase("UnknownReviewerSameId", true,
                     AgentReviewConnectionFactoryError::unknownReviewer(ReviewerID("acp/nope")),
                     AgentReviewConnectionFactoryError::unknownReviewer(ReviewerID("acp/nope"))),
        equalityCase("UnknownReviewerOtherId", false,
                     AgentReviewConnectionFactoryError::unknownReviewer(ReviewerID("acp/nope")),
                     AgentReviewConnectionFactoryError::unknownReviewer(ReviewerID("acp/other")))),
    enginetest::equalityCaseName);

TEST(ExternalAgentDescriptorTest, IdentityIsTheReviewerIdAlone) {
  // Same reviewer id, shorter name. The values differ but `id()` does not, so code that keys on
  // the id still finds an agent after its name changes.
  const Descriptor renamed{ReviewerID("acp/claude"), "Claude"};
  EXPECT_NE(claude, renamed);
  EXPECT_EQ(claude.id(), renamed.id());
}

TEST(ExternalAgentAvailabilityTest, SetsKeepOneValuePerDistinctState) {
  // Ten values leave seven entries. The repeated available, notLoggedIn("m") and error("m") each
  // merge, taking away three. Not being logged in keeps three entries, for no message, an empty
  // one and "m", and error("m") stays apart from notLoggedIn("m") although the text is the same.
  const std::unordered_set<Availability> states{Availability::checking(),       Availability::available(),
                                                Availability::notInstalled(),   Availability::notLoggedIn(),
                                                Availability::notLoggedIn(""),  Availability::notLoggedIn("m"),
                                                Availability::notLoggedIn("m"), Availability::error("m"),
                                                Availability::error("m"),       Availability::available()};
  // A hash that disagreed with equality could leave duplicates here and raise the count.
  EXPECT_EQ(states.size(), 7u);
}

TEST(AgentReviewConnectionFactoryErrorTest, CarriesTheReviewerId) {
  // The id must come back unchanged, so that whoever catches the error can tell which reviewer was
  // asked for.
  const auto error = AgentReviewConnectionFactoryError::unknownReviewer(ReviewerID("acp/nope"));
  EXPECT_EQ(error.kind(), AgentReviewConnectionFactoryError::Case::unknownReviewer);
  EXPECT_EQ(error.reviewer(), ReviewerID("acp/nope"));
}

}  // namespace
}  // namespace quorvex
