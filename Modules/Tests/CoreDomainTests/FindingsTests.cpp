// Findings: lenient kind parsing, kind normalisation, the FindingParent JSON form and its decoding
// failures, enumeration texts, and equality of comments and annotations.
#include "CoreDomain/Findings.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace quorvex {
namespace findings_tests {

// The upper-case spelling matters: the tests compare encoded JSON with this text, so the encoder
// must write the digits in the same case. It must also stay a valid UUID, because the parse
// results are dereferenced unchecked.
constexpr const char* uuidText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

struct CommentKindCase {
  const char* name;
  const char* text;
  // No value means that the text names no comment kind; for comments there is no fallback.
  std::optional<CommentKind> expected;
};

class CommentKindLenientTest : public ::testing::TestWithParam<CommentKindCase> {};

TEST_P(CommentKindLenientTest, Parses) {
  EXPECT_EQ(commentKindFromLenient(GetParam().text), GetParam().expected);
}

// White space is trimmed at both ends, including U+00A0, U+2028 and U+0085, and letter case is
// ignored. "explain" is accepted for explanation, but "explains" is not, so the whole word must
// match. Where a hex escape is followed by "bug" the literal is split, because "b" is itself a hex
// digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommentKindLenientTest,
    ::testing::Values(CommentKindCase{"ExplainPadded", "  Explain\n", CommentKind::explanation},
                      CommentKindCase{"NitCapitals", "NIT", CommentKind::nit},
                      CommentKindCase{"Explanation", "explanation", CommentKind::explanation},
                      CommentKindCase{"Agreement", "agreement", CommentKind::agreement},
                      CommentKindCase{"NoBreakSpaceAndLineSeparator", "\xC2\xA0" "bug\xE2\x80\xA8", CommentKind::bug},
                      CommentKindCase{"NextLineTrimmed", "\xC2\x85proposal", CommentKind::proposal},
                      CommentKindCase{"Explains", "explains", std::nullopt},
                      CommentKindCase{"TradeOff", "trade-off", std::nullopt},
                      CommentKindCase{"Empty", "", std::nullopt},
                      CommentKindCase{"InnerSpace", "counter point", std::nullopt},
                      // Zero-width space is not white space, so it stays and spoils the name.
                      CommentKindCase{"ZeroWidthSpaceKept", "\xE2\x80\x8B" "bug", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnnotationKindCase {
  const char* name;
  const char* text;
  // This is not optional, unlike the comment case: a text that names no annotation kind gives
  // note.
  AnnotationKind expected;
};

class AnnotationKindLenientTest : public ::testing::TestWithParam<AnnotationKindCase> {};

TEST_P(AnnotationKindLenientTest, Parses) {
  EXPECT_EQ(annotationKindFromLenient(GetParam().text), GetParam().expected);
}

// "trade-off" is accepted beside "tradeoff", but "trade off" with a space is not and falls back to
// note. "bug" also gives note, since it names a comment kind and not an annotation kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnnotationKindLenientTest,
    ::testing::Values(AnnotationKindCase{"TradeOffCapitals", "Trade-Off", AnnotationKind::tradeoff},
                      AnnotationKindCase{"Tradeoff", "tradeoff", AnnotationKind::tradeoff},
                      AnnotationKindCase{"TradeSpaceOff", "trade off", AnnotationKind::note},
                      AnnotationKindCase{"Bug", "bug", AnnotationKind::note},
                      AnnotationKindCase{"Empty", "", AnnotationKind::note},
                      AnnotationKindCase{"AgreementPadded", " Agreement\t", AnnotationKind::agreement},
                      AnnotationKindCase{"Diagnostic", "DIAGNOSTIC", AnnotationKind::diagnostic},
                      AnnotationKindCase{"Counterpoint", "counterpoint\r\n", AnnotationKind::counterpoint}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindingKindTest, ReplyKindsAndDefaults) {
  // The loop runs over the whole list of kinds, so a kind added to that list is checked here too
  // and must be put on one side or the other. The message names the kind that failed.
  for (auto kind : allCommentKinds) {
    const bool reply = kind == CommentKind::counterpoint || kind == CommentKind::refinement ||
                       kind == CommentKind::agreement;
    EXPECT_EQ(isReplyKind(kind), reply) << enumName(kind);
  }
  for (auto kind : allAnnotationKinds) {
    const bool reply = kind == AnnotationKind::counterpoint || kind == AnnotationKind::refinement ||
                       kind == AnnotationKind::agreement;
    EXPECT_EQ(isReplyKind(kind), reply) << enumName(kind);
  }
  // These are checked at compile time, so the default functions must stay constexpr, and a changed
  // default stops the build instead of failing a test.
  static_assert(defaultRootKind<CommentKind>() == CommentKind::proposal);
  static_assert(defaultReplyKind<CommentKind>() == CommentKind::refinement);
  static_assert(defaultRootKind<AnnotationKind>() == AnnotationKind::note);
  static_assert(defaultReplyKind<AnnotationKind>() == AnnotationKind::refinement);
}

TEST(FindingKindTest, NormalizedFollowsReplyState) {
  // The second argument says whether the finding is a reply. A kind that does not fit is replaced
  // by the default for that state: bug as a reply becomes refinement, and agreement at the root
  // becomes proposal, or note for annotations. The last four lines show fitting kinds passing
  // through unchanged.
  EXPECT_EQ(normalized(CommentKind::bug, true), CommentKind::refinement);
  EXPECT_EQ(normalized(CommentKind::agreement, false), CommentKind::proposal);
  EXPECT_EQ(normalized(AnnotationKind::tradeoff, true), AnnotationKind::refinement);
  EXPECT_EQ(normalized(AnnotationKind::counterpoint, false), AnnotationKind::note);
  EXPECT_EQ(normalized(CommentKind::question, false), CommentKind::question);
  EXPECT_EQ(normalized(CommentKind::counterpoint, true), CommentKind::counterpoint);
  EXPECT_EQ(normalized(AnnotationKind::diagnostic, false), AnnotationKind::diagnostic);
  EXPECT_EQ(normalized(AnnotationKind::agreement, true), AnnotationKind::agreement);
}

TEST(FindingKindTest, EnumerationTextsAreExactCaseNames) {
  EXPECT_EQ(encodeJsonText(CommentSeverity::warning), "\"warning\"");
  EXPECT_EQ(decodeJsonText<CommentKind>("\"explanation\""), CommentKind::explanation);
  // Exact names are the strict counterpart of the lenient parsing above: "Bug" fails here on its
  // capital alone, and "explain" is rejected further down.
  EXPECT_EQ(enumFromName<CommentKind>("Bug"), std::nullopt);
  EXPECT_EQ(enumFromName<AnnotationKind>("tradeoff"), AnnotationKind::tradeoff);
  EXPECT_THROW((void)decodeJsonText<CommentSeverity>("\"critical\""), JsonError);
  EXPECT_THROW((void)decodeJsonText<AnnotationKind>("\"explain\""), JsonError);
}

TEST(FindingParentTest, CommentParentJsonForm) {
  const FindingParent parent = FindingParent::comment(CommentID(*Uuid::parse(uuidText)));
  // The case name is the only key, its payload sits under "_0", and the identifier is an object
  // with a "value". The closing text ends the string and then the three nested objects.
  const std::string expected = std::string(R"({"comment":{"_0":{"value":")") + uuidText + "\"}}}";
  EXPECT_EQ(encodeJsonText(parent), expected);
  EXPECT_EQ(decodeJsonText<FindingParent>(expected), parent);
}

TEST(FindingParentTest, AnnotationParentRoundTripsAndIgnoresOtherKeys) {
  const FindingParent parent = FindingParent::annotation(ReviewAnnotationID(*Uuid::parse(uuidText)));
  EXPECT_EQ(encodeJsonText(parent), std::string(R"({"annotation":{"_0":{"value":")") + uuidText + "\"}}}");
  // There is one unknown key at each of two levels: "note" beside the case name and "x" beside
  // "_0". Neither may disturb the decoding.
  const std::string withExtra =
      std::string(R"({"note":true,"annotation":{"_0":{"value":")") + uuidText + "\"},\"x\":1}}";
  const auto back = decodeJsonText<FindingParent>(withExtra);
  EXPECT_EQ(back, parent);
  EXPECT_EQ(back.which(), FindingParent::Case::annotation);
  // Asking for the identifier of the other case gives no value, not an annotation's UUID in the
  // guise of a comment's.
  EXPECT_EQ(back.commentId(), std::nullopt);
}

TEST(FindingParentTest, CasesOverOneUuidDiffer) {
  // Both parents share one UUID, so only the case can tell them apart. Equality and hash must
  // therefore include it, while uuid() gives the same result for both.
  const Uuid uuid = *Uuid::parse(uuidText);
  const auto comment = FindingParent::comment(CommentID(uuid));
  const auto annotation = FindingParent::annotation(ReviewAnnotationID(uuid));
  EXPECT_NE(comment, annotation);
  EXPECT_NE(std::hash<FindingParent>{}(comment), std::hash<FindingParent>{}(annotation));
  EXPECT_EQ(comment.uuid(), annotation.uuid());
}

struct ParentFailure {
  const char* name;
  std::string json;
  JsonError::Kind kind;
  // When this is null, the test leaves the path unchecked as well as the detail.
  const char* detail;  // nullptr: any
};

class FindingParentDecodingFailureTest : public ::testing::TestWithParam<ParentFailure> {};

TEST_P(FindingParentDecodingFailureTest, Fails) {
  try {
    (void)decodeJson<FindingParent>(parseJson(GetParam().json), "respondsTo");
    FAIL() << "decoded " << GetParam().json;
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), GetParam().kind) << e.what();
    if (GetParam().detail != nullptr) {
      EXPECT_EQ(e.detail(), GetParam().detail);
      EXPECT_EQ(e.path(), "respondsTo");
    }
  }
}

// This is a valid identifier object, so the cases that use it fail because of the keys around it
// and not because of the identifier.
const std::string idJson = std::string(R"({"value":")") + uuidText + "\"}";
constexpr const char* wrongCount = "Invalid number of keys found, expected one.";

// Only keys that name a case are counted, and letter case matters: "Comment" and "parent" count as
// none, and both cases together count as two. With exactly one such key the payload decides: "0"
// in place of "_0" is a missing key, "x" is a malformed UUID, and a bare string is the wrong type
// for an identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindingParentDecodingFailureTest,
    ::testing::Values(
        ParentFailure{"Empty", "{}", JsonError::Kind::typeMismatch, wrongCount},
        ParentFailure{"OtherKeysOnly", R"({"parent":1,"Comment":{}})", JsonError::Kind::typeMismatch, wrongCount},
        ParentFailure{"BothCases", R"({"comment":{"_0":)" + idJson + R"(},"annotation":{"_0":)" + idJson + "}}",
                      JsonError::Kind::typeMismatch, wrongCount},
        ParentFailure{"MissingPayload", R"({"comment":{"0":)" + idJson + "}}", JsonError::Kind::keyNotFound, nullptr},
        ParentFailure{"BadIdentifier", R"({"comment":{"_0":{"value":"x"}}})", JsonError::Kind::dataCorrupted,
                      nullptr},
        ParentFailure{"BareIdentifier", R"({"annotation":{"_0":")" + std::string(uuidText) + "\"}}",
                      JsonError::Kind::typeMismatch, nullptr},
        ParentFailure{"NotAnObject", "[]", JsonError::Kind::typeMismatch, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The review identifier is random, so two calls give unequal comments. Tests must copy one result
// instead of calling this twice.
Comment sampleComment() {
  return Comment(CommentID(*Uuid::parse(uuidText)), ReviewID::random(), "src/a.cpp", 12, CommentSeverity::warning,
                 CommentKind::bug, std::string("Title"), "Body", std::nullopt, std::nullopt,
                 ReviewerID("openai/gpt"), std::nullopt, fromMillisecondsSinceEpoch(1'700'000'000'000));
}

TEST(CommentTest, EveryFieldTakesPartInEquality) {
  const Comment base = sampleComment();
  // Each copy below starts from this base and changes one field, so an inequality can come only
  // from that field.
  EXPECT_EQ(base, Comment(base));

  Comment later = base;
  // One millisecond is enough, which shows that times are not rounded to seconds when compared.
  later.createdAt += std::chrono::milliseconds(1);
  EXPECT_NE(base, later);

  Comment titled = base;
  titled.title = std::nullopt;
  EXPECT_NE(base, titled);

  Comment reply = base;
  reply.respondsTo = FindingParent::comment(CommentID::random());
  EXPECT_NE(base, reply);

  Comment fromClient = base;
  fromClient.clientId = ClientID::random();
  EXPECT_NE(base, fromClient);

  std::unordered_set<Comment> set{base, Comment(base), later};
  // Three values go in, but the copy of the base falls together with it, leaving the base and the
  // later one. This needs equal comments to have equal hashes.
  EXPECT_EQ(set.size(), 2u);
}

TEST(ReviewAnnotationTest, EqualityAndHashing) {
  const ReviewAnnotation a(ReviewAnnotationID::random(), ReviewID::random(), AnnotationKind::tradeoff, "T", "B",
                           std::string("Design"), std::nullopt, std::nullopt, fromMillisecondsSinceEpoch(5));
  ReviewAnnotation b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<ReviewAnnotation>{}(a), std::hash<ReviewAnnotation>{}(b));
  b.section = std::nullopt;
  EXPECT_NE(a, b);

  ReviewAnnotation fromClient = a;
  fromClient.clientId = ClientID::random();
  EXPECT_NE(a, fromClient);
  EXPECT_EQ(a.clientId, std::nullopt) << "a note is the engine's unless given a client";
  // This passes the fields of the first annotation and adds only the client as the last argument.
  // The result must equal the copy whose client was assigned afterwards, so both ways of setting
  // it agree.
  const ReviewAnnotation given(a.id, a.reviewId, a.kind, a.title, a.body, a.section, a.respondsTo, a.reviewer,
                               a.createdAt, fromClient.clientId);
  EXPECT_EQ(given, fromClient);
  EXPECT_EQ(std::hash<ReviewAnnotation>{}(given), std::hash<ReviewAnnotation>{}(fromClient));
}

}  // namespace
}  // namespace quorvex
