// The lenient reads of stored values: identifiers, enumerations and JSON lists never fail a row.
#include "PersistenceDatabase/RowMapping.h"
#include "PlatformFoundation/Uuid.h"

#include <gmock/gmock.h>

namespace quorvex {
namespace {

// The two enumerations cover both ways of naming stored values: Mood gets its texts from a
// JsonEnumNames specialization, Kind from a table passed to each call.
enum class Mood { calm, busy, gone };
enum class Kind { message, toolCall };

// Smallest identifier the reads accept here: parse reports text that is no UUID as nullopt, and
// random supplies the fallback value.
struct ThingID {
  Uuid value;
  static std::optional<ThingID> parse(std::string_view text) {
    auto uuid = Uuid::parse(text);
    if (!uuid) return std::nullopt;
    return ThingID{*uuid};
  }
  static ThingID random() { return ThingID{Uuid::random()}; }
  friend bool operator==(const ThingID&, const ThingID&) = default;
};

}  // namespace

// A specialization cannot be declared inside the unnamed namespace, so that namespace is closed
// above and reopened below.
template <>
struct JsonEnumNames<Mood> {
  // Listed in enumerator order: "busy" stands at position 1, the value of Mood::busy.
  static constexpr std::array names{"calm", "busy", "gone"};
};

namespace {

// The text for toolCall differs from the enumerator's name, so a test can tell which of the two
// was used.
constexpr StoredEnumTexts<Kind, 2> kKindTexts{{{Kind::message, "message"}, {Kind::toolCall, "tool_call"}}};

TEST(RowMapping, IdentifiersParseInEitherCaseAndFallBackToRandom) {
  const std::string text = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  auto id = identifierFromStored<ThingID>(text);
  EXPECT_EQ(id.value.string(), text);
  // Lower-case text gives an equal identifier, because equality compares the parsed UUID and not
  // its spelling.
  EXPECT_EQ(identifierFromStored<ThingID>("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), id);
  // Unparseable text gives a new identifier on every read.
  auto first = identifierFromStored<ThingID>("not an id");
  auto second = identifierFromStored<ThingID>("not an id");
  EXPECT_NE(first, second);
  EXPECT_FALSE(first.value.isNil());

  EXPECT_EQ(optionalIdentifierFromStored<ThingID>(std::nullopt), std::nullopt);
  // The optional read has no random fallback: unparseable text ends up the same as a missing
  // value.
  EXPECT_EQ(optionalIdentifierFromStored<ThingID>("garbage"), std::nullopt);
  EXPECT_EQ(optionalIdentifierFromStored<ThingID>(text), id);
}

TEST(RowMapping, EnumerationsReadExactCaseNamesOnly) {
  EXPECT_EQ(storedText(Mood::busy), "busy");
  EXPECT_EQ(enumFromStored("gone", Mood::calm), Mood::gone);
  // The fallback differs from Mood::gone, so this result can only come from the fallback.
  EXPECT_EQ(enumFromStored("Gone", Mood::calm), Mood::calm);
  EXPECT_EQ(enumFromStored("", Mood::busy), Mood::busy);
  EXPECT_EQ(optionalEnumFromStored<Mood>(std::string("busy")), Mood::busy);
  EXPECT_EQ(optionalEnumFromStored<Mood>(std::string("BUSY")), std::nullopt);
  EXPECT_EQ(optionalEnumFromStored<Mood>(std::nullopt), std::nullopt);
}

TEST(RowMapping, EnumerationsWithTheirOwnTexts) {
  EXPECT_EQ(storedText(Kind::toolCall, kKindTexts), "tool_call");
  EXPECT_EQ(enumFromStored("tool_call", Kind::message, kKindTexts), Kind::toolCall);
  // The enumerator's own name is not a stored text once a table is given, so it falls back to
  // message.
  EXPECT_EQ(enumFromStored("toolCall", Kind::message, kKindTexts), Kind::message);
}

TEST(RowMapping, JsonListsAreNullWhenEmptyAndEmptyWhenUnreadable) {
  // An empty list is stored as NULL, not as "[]".
  EXPECT_EQ(storedJsonList(std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(storedJsonList(std::vector<std::string>{"a/b", "c"}, {.escapeSlashes = true}), R"(["a\/b","c"])");
  EXPECT_THAT(jsonListFromStored<std::string>(std::string(R"(["a\/b","c"])")), ::testing::ElementsAre("a/b", "c"));
  EXPECT_TRUE(jsonListFromStored<std::string>(std::nullopt).empty());
  EXPECT_TRUE(jsonListFromStored<std::string>(std::string("{not json")).empty());
  EXPECT_TRUE(jsonListFromStored<std::string>(std::string("[1, 2]")).empty());  // wrong element type
}

}  // namespace
}  // namespace quorvex
