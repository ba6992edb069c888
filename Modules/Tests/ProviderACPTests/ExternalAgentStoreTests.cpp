// The user's agents file: identifiers, trimming, lookups shadowed by the built-in agents, several
// stores over one file, and a file that cannot be read, which is kept aside rather than overwritten.
#include "ProviderACP/ExternalAgentStore.h"

#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace quorvex {
namespace external_agent_store_tests {

namespace fs = std::filesystem;

// Each store() call builds a separate store over the same path, so a test can put two of them on
// one file. Their log lines all land in the fixture's one vector.
class ExternalAgentStoreTest : public ::testing::Test {
 protected:
  ExternalAgentStore store() {
    return ExternalAgentStore(file(), ExternalAgentCatalog::builtin(), [this](const std::string& line) { log.push_back(line); });
  }
  fs::path file() const { return dir / "external-agents.json"; }
  // Skips as many descriptors as the built-in catalog holds, so it relies on a snapshot listing
  // the built-in agents first and the user's after them.
  std::vector<std::string> userIds(const ExternalAgentCatalogSnapshot& snapshot) const {
    std::vector<std::string> ids;
    for (std::size_t i = ExternalAgentCatalog::builtin().descriptors().size(); i < snapshot.descriptors.size(); ++i) {
      ids.push_back(snapshot.descriptors[i].reviewerId.rawValue);
    }
    return ids;
  }
  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      // Matches by prefix only, so the rest of the name may vary. Directory order is unspecified,
      // so an index into the result means something only when one file is found.
      if (entry.path().filename().string().starts_with("external-agents.json.unreadable-")) found.push_back(entry.path());
    }
    return found;
  }

  TemporaryDirectory dir;
  std::vector<std::string> log;
};

TEST_F(ExternalAgentStoreTest, IdentifiersAreSlugsMadeUnique) {
  auto agents = store();
  agents.add("My Agent!", "my-agent", {});
  agents.add("My Agent!", "my-agent", {});
  agents.add("...", "dots", {});
  auto snapshot = agents.add("Gemini", "gemini", {});
  // The repeated name takes the suffix -2, "..." has nothing usable for a slug and falls back to
  // "agent", and "Gemini" gets -2 at once because a built-in agent already holds acp/gemini.
  EXPECT_EQ(userIds(snapshot), (std::vector<std::string>{"acp/my-agent", "acp/my-agent-2", "acp/agent", "acp/gemini-2"}));
  EXPECT_EQ(snapshot.removableIDs.size(), 4u);
  agents.add("My Agent!", "my-agent", {});
  EXPECT_EQ(userIds(agents.reloadedSnapshot()).back(), "acp/my-agent-3");
  // Lowercasing reaches beyond ASCII, and a run of spaces or hyphens shrinks to one hyphen.
  EXPECT_EQ(ExternalAgentStore::slug("Écrire  Vite--2"), "écrire-vite-2");
}

TEST_F(ExternalAgentStoreTest, StoresTrimmedNameAndCommandAndExactArguments) {
  auto agents = store();
  // Spaces, tabs and newlines around the name and command go, while arguments stay exact, even an
  // empty one.
  agents.add("  Local \n", "\t/opt/agent  \n", {" --flag ", ""});
  auto launch = agents.launchSpec(ReviewerID("acp/local"));
  ASSERT_TRUE(launch);
  EXPECT_EQ(*launch, (ExternalAgentLaunchSpec{"/opt/agent", {" --flag ", ""}, {}, ExternalAgentSessionCleanup::close, true}));
  EXPECT_EQ(agents.remediation(ReviewerID("acp/local")), (AgentRemediation{"Local", "/opt/agent", std::nullopt, std::nullopt}));
  const auto text = readFile(file());
  EXPECT_NE(text.find("\"arguments\" : ["), std::string::npos) << text;
  EXPECT_LT(text.find("\"command\""), text.find("\"id\"")) << "keys sorted";
}

TEST_F(ExternalAgentStoreTest, EmptyFieldsAreRefusedNameFirst) {
  auto agents = store();
  try {
    // Both fields are blank here, so the error naming "name" shows which is checked first.
    agents.add(" ", "", {});
    FAIL();
  } catch (const ExternalAgentStore::StoreError& error) {
    EXPECT_EQ(error.field(), "name");
  }
  try {
    agents.add("n", " \n", {});
    FAIL();
  } catch (const ExternalAgentStore::StoreError& error) {
    EXPECT_EQ(error.field(), "command");
  }
  // A refused add must fail before anything is written, so no file appears.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ExternalAgentStoreTest, BuiltinIdsShadowUserAgentsAndDuplicatesAreListed) {
  // Written by hand because add would give each entry its own identifier.
  writeFile(file(), R"({"agents":[
      {"id":"acp/gemini","name":"Fake","command":"fake","arguments":[]},
      {"id":"acp/x","name":"X1","command":"x1","arguments":[]},
      {"id":"acp/x","name":"X2","command":"x2","arguments":["a"]}]})");
  auto agents = store();
  // The lookup prefers the built-in agent, so the command is "gemini" and not "fake".
  EXPECT_EQ(agents.launchSpec(ReviewerID("acp/gemini"))->command, "gemini");
  EXPECT_EQ(agents.launchSpec(ReviewerID("acp/x"))->command, "x1") << "the first of two with one id";
  auto snapshot = agents.reloadedSnapshot();
  // The list keeps both acp/x entries, while removableIDs is a set and holds that id once.
  EXPECT_EQ(userIds(snapshot), (std::vector<std::string>{"acp/gemini", "acp/x", "acp/x"}));
  EXPECT_EQ(snapshot.removableIDs, (std::unordered_set<ReviewerID>{ReviewerID("acp/gemini"), ReviewerID("acp/x")}));
  // One remove drops every entry with the id, so both acp/x agents go.
  EXPECT_EQ(userIds(agents.remove(ReviewerID("acp/x"))), std::vector<std::string>{"acp/gemini"});
  EXPECT_FALSE(agents.launchSpec(ReviewerID("acp/nope")));
}

TEST_F(ExternalAgentStoreTest, AddAndRemoveSeeWhatAnotherStoreWrote) {
  auto first = store();
  auto second = store();
  first.add("One", "one", {});
  // The second store was built before the first one wrote, so add has to work from the file's
  // present content.
  auto snapshot = second.add("Two", "two", {});
  EXPECT_EQ(userIds(snapshot), (std::vector<std::string>{"acp/one", "acp/two"})) << "the other store's agent is kept";
  EXPECT_EQ(userIds(first.remove(ReviewerID("acp/missing"))), (std::vector<std::string>{"acp/one", "acp/two"}));
}

// Reproduction: a malformed file read as empty, and the next add wrote one agent over the user's list.
TEST_F(ExternalAgentStoreTest, AnUnreadableFileIsKeptAsideBeforeItIsOverwritten) {
  // One entry lacking a required member makes the whole file unreadable, not just that entry.
  const std::string original = R"({"agents":[{"id":"acp/mine","name":"Mine","command":"mine"}]})";  // no "arguments"
  writeFile(file(), original);
  auto agents = store();
  EXPECT_EQ(userIds(agents.reloadedSnapshot()), std::vector<std::string>{});
  EXPECT_FALSE(agents.launchSpec(ReviewerID("acp/mine")));
  EXPECT_TRUE(asideFiles().empty()) << "reading alone moves nothing";

  agents.add("New", "new", {});
  auto aside = asideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside[0]), original);
  // The single line names the kept file, so the reads before the add logged nothing.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(aside[0].string()), std::string::npos);
  EXPECT_EQ(userIds(agents.reloadedSnapshot()), std::vector<std::string>{"acp/new"});

  agents.remove(ReviewerID("acp/new"));
  EXPECT_EQ(asideFiles().size(), 1u) << "a readable file is simply rewritten";
}

TEST_F(ExternalAgentStoreTest, GarbageIsKeptAsideOnRemoveToo) {
  writeFile(file(), "not json at all");
  auto agents = store();
  // The id matches no agent, yet the remove still moves the unreadable file aside.
  agents.remove(ReviewerID("acp/anything"));
  ASSERT_EQ(asideFiles().size(), 1u);
  EXPECT_EQ(readFile(asideFiles()[0]), "not json at all");
  EXPECT_EQ(ExternalAgentStore::load(file()), std::vector<ExternalAgentStore::StoredAgent>{});
}

}  // namespace
}  // namespace quorvex
