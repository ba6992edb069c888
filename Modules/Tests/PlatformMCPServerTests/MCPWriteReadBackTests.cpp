// quorvex.review.diff and quorvex.review.results over a resource provider that answers scripted
// documents: the addresses read, texts passed through, joined documents and malformed ones.
#include "MCPWriteTestSupport.h"

#include "PlatformMCPServer/Write/MCPWriteError.h"

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace mcp_write_read_back_tests {

// Documents are stored under the full address a tool is expected to read, and resources->reads
// records the addresses asked for, in order. The tests therefore check both what came back and
// which reads led to it.
class ReadBackTest : public WriteToolsTest {
 protected:
  const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  const std::string base = "quorvex://review/" + id;

  // The members argument is raw JSON text without braces. Passing "includeAllFiles":true gives
  // {"reviewId":"E621...","includeAllFiles":true}; with nothing passed the comma is left out too,
  // so the object stays valid.
  std::string diffArguments(const std::string& members = "") {
    return R"({"reviewId":")" + id + "\"" + (members.empty() ? "" : "," + members) + "}";
  }
  // The text is compared character for character. Slashes in the address stand unescaped here,
  // unlike in joined documents, where "/" comes back as "\/".
  std::string malformed(const std::string& uri) {
    return R"({"code":-32603,"message":"Malformed MCP read-back payload for )" + uri + R"("})";
  }
  // The path must already be percent-encoded, because the key has to equal the address the tool
  // builds. A document filed under "docs/My File?.md" would not be found by a read of
  // docs/My%20File%3F.md.
  void file(const std::string& encodedPath, const std::string& document) {
    resources->documents[base + "/diff/" + encodedPath] = document;
  }
};

// A capped diff is an index of paths with truncated set to true. The entries 5 and {"path": 3}
// carry no text path and must be skipped when the files are joined. The last path has a space and
// a question mark, so it also exercises the encoding.
const std::string kCapped =
    R"({"truncated": true, "hint": "read per file", "files": [{"path": "a.c", "hunks": []}, 5, {"path": 3},)"
    R"( {"path": "docs/My File?.md"}]})";

// The blanks after the colons in kCapped would be lost if the tool parsed and rewrote the
// document, so equality proves a plain pass-through. It also shows that truncated alone does not
// start any per-file reads.
TEST_F(ReadBackTest, OnlyTheIdPassesTheFullDiffThroughUnchanged) {
  resources->documents[base + "/diff"] = kCapped;
  EXPECT_EQ(text("quorvex.review.diff", diffArguments()), kCapped);
  EXPECT_EQ(resources->reads, std::vector<std::string>{base + "/diff"});
  // The single read is made on behalf of the calling connection, so the provider has to receive
  // the same context the tool call had.
  ASSERT_EQ(resources->callers.size(), 1U);
  EXPECT_EQ(resources->callers.front(), context);
}

TEST_F(ReadBackTest, IncludeAllFilesOfAnUncappedDiffIsTheFullDiffAsRead) {
  // The hint, the blanks and the key order all survive, so nothing is joined or rewritten when
  // truncated is false. The second document has no truncated member at all, which counts the same
  // as false.
  const std::string uncapped = R"({"files":[{"path":"a.c"}], "hint":"h", "truncated":false})";
  resources->documents[base + "/diff"] = uncapped;
  EXPECT_EQ(text("quorvex.review.diff", diffArguments(R"("includeAllFiles":true)")), uncapped);
  resources->documents[base + "/diff"] = R"({"files":[]})";
  EXPECT_EQ(text("quorvex.review.diff", diffArguments(R"("includeAllFiles":true)")), R"({"files":[]})");
}

TEST_F(ReadBackTest, IncludeAllFilesOfACappedDiffJoinsEveryFileInIndexOrder) {
  resources->documents[base + "/diff"] = kCapped;
  // Only the entries of "files" are taken from each document; its own hint and truncated are
  // dropped. The joined text is written anew with sorted keys, which is why "hunks" comes before
  // "path" in the result although the source has them the other way round.
  file("a.c", R"({"truncated":false,"hint":"x","files":[{"path":"a.c","hunks":[{"oldStart":1}]}]})");
  file("docs/My%20File%3F.md", R"({"files":[{"path":"docs/My File?.md","isBinary":true}],"truncated":false})");
  EXPECT_EQ(text("quorvex.review.diff", diffArguments(R"("includeAllFiles":true)")),
            R"({"files":[{"hunks":[{"oldStart":1}],"path":"a.c"},{"isBinary":true,"path":"docs\/My File?.md"}],)"
            R"("truncated":false})");
  // The index is read first, then one document for each usable path in index order. The two
  // entries without a text path cause no read.
  EXPECT_EQ(resources->reads, (std::vector<std::string>{base + "/diff", base + "/diff/a.c",
                                                        base + "/diff/docs/My%20File%3F.md"}));
}

TEST_F(ReadBackTest, IncludeAllFilesOtherThanTrueIsIgnored) {
  resources->documents[base + "/diff"] = kCapped;
  file("a.c", R"({"files":[]})");
  // The text "true" is not the boolean true, so the capped diff comes back as it is and no file is
  // read.
  EXPECT_EQ(text("quorvex.review.diff", diffArguments(R"("includeAllFiles":"true")")), kCapped);
  // With includeAllFiles false, filePath decides, and the one file's document is returned instead
  // of the full diff.
  EXPECT_EQ(text("quorvex.review.diff", diffArguments(R"("includeAllFiles":false,"filePath":"a.c")")),
            R"({"files":[]})");
}

TEST_F(ReadBackTest, FilePathsAreReadOnceEach) {
  // The repeated "a.c" is read once and appears once, at its first position. The result says
  // truncated false even though this document says true, because only the file entries are carried
  // over.
  file("a.c", R"({"files":[{"path":"a.c"}],"truncated":true,"hint":"dropped"})");
  // One document may hold several entries, and all of them are joined: b;.c yields both "b;.c" and
  // "b2". The semicolon has to be encoded as %3B in the address.
  file("b%3B.c", R"({"files":[{"path":"b;.c"},{"path":"b2"}]})");
  EXPECT_EQ(text("quorvex.review.diff", diffArguments(R"("filePaths":["a.c","b;.c","a.c"])")),
            R"({"files":[{"path":"a.c"},{"path":"b;.c"},{"path":"b2"}],"truncated":false})");
  // The full diff is not among the reads: named paths are fetched directly, without consulting the
  // index.
  EXPECT_EQ(resources->reads, (std::vector<std::string>{base + "/diff/a.c", base + "/diff/b%3B.c"}));
}

TEST_F(ReadBackTest, AFileTheProviderRefusesEndsTheCall) {
  file("a.c", R"({"files":[{"path":"a.c"}]})");
  // The hook runs for an address that has no document, here gone.c. Its error ends the call, so
  // the entry already read from a.c is not returned as a partial result.
  resources->missing = [](const std::string&) { throw ConvertibleError(); };
  auto thrown = error("quorvex.review.diff", diffArguments(R"("filePaths":["a.c","gone.c","a.c"])"));
  EXPECT_EQ(thrown.rpc, ConvertibleError().rpcError());
  EXPECT_EQ(resources->reads, (std::vector<std::string>{base + "/diff/a.c", base + "/diff/gone.c"}));
}

TEST_F(ReadBackTest, AClosedConnectionStopsTheFileReads) {
  file("a.c", R"({"files":[]})");
  // The token is cancelled before the call, and a.c has a document, so a read would succeed if one
  // were tried. The empty reads list shows that cancellation is noticed before the first file. The
  // invoker is called directly because the test has to hand over its own token.
  CancelSource source;
  source.cancel();
  EXPECT_THROW((void)invoker->callTool(
                   MCPToolCall{"quorvex.review.diff",
                               MCPJSONValue::fromJson(parseJson(diffArguments(R"("filePaths":["a.c","a.c"])")))},
                   context, source.token()),
               CancellationError);
  EXPECT_TRUE(resources->reads.empty());
}

TEST_F(ReadBackTest, OneFileIsReadFromItsEncodedAddressAndPassedThrough) {
  // A single file is not parsed, so even text that is not JSON comes back unchanged. The same text
  // behind filePaths would be malformed, since joining needs the entries.
  file("docs/My%20File%3F.md", "not even JSON");
  EXPECT_EQ(text("quorvex.review.diff", diffArguments(R"("filePath":"docs/My File?.md")")), "not even JSON");
  // Leading, doubled and trailing slashes are kept, giving an address that ends in
  // /diff//lead//trail/. Normalising the path would miss this document.
  file("/lead//trail/", R"({"files":[]})");
  EXPECT_EQ(text("quorvex.review.diff", diffArguments(R"("filePath":"/lead//trail/")")), R"({"files":[]})");
}

TEST_F(ReadBackTest, AContentWithoutTextReadsAsEmpty) {
  // The address is known but its content has no text, which differs from an address without a
  // document. Passing through gives an empty text; joining has to parse it, and an empty text is
  // not valid JSON, so the address is reported as malformed.
  resources->documents[base + "/diff"] = std::nullopt;
  EXPECT_EQ(text("quorvex.review.diff", diffArguments()), "");
  EXPECT_EQ(rpcErrorText(error("quorvex.review.diff", diffArguments(R"("includeAllFiles":true)")).rpc),
            malformed(base + "/diff"));
}

struct MalformedCase {
  std::string name;
  std::string members;
  std::string fullDiff;
  std::string fileDocument;  ///< the document of a.c
  std::string address;       ///< the address named, after the review's base
};

class MalformedReadBack : public ReadBackTest, public ::testing::WithParamInterface<MalformedCase> {};

// The error must name the document that failed, not the first one read. In FileFilesString the
// index is fine and leads to a.c, whose "files" is a text, so the address ends in /diff/a.c.
TEST_P(MalformedReadBack, NamesTheAddressRead) {
  const MalformedCase& c = GetParam();
  resources->documents[base + "/diff"] = c.fullDiff;
  file("a.c", c.fileDocument);
  EXPECT_EQ(rpcErrorText(error("quorvex.review.diff", diffArguments(c.members)).rpc), malformed(base + c.address));
}

// The first four cases fail on the full diff and the next two on a file named by the client. Each
// case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedReadBack,
    ::testing::Values(
        MalformedCase{"FullDiffNotJSON", R"("includeAllFiles":true)", "{", "", "/diff"},
        MalformedCase{"FullDiffArray", R"("includeAllFiles":true)", "[]", "", "/diff"},
        MalformedCase{"CappedWithoutFiles", R"("includeAllFiles":true)", R"({"truncated":true})", "", "/diff"},
        MalformedCase{"CappedFilesNotArray", R"("includeAllFiles":true)", R"({"truncated":true,"files":{}})", "",
                      "/diff"},
        MalformedCase{"FileWithoutFiles", R"("filePaths":["a.c"])", "", R"({"truncated":false})", "/diff/a.c"},
        MalformedCase{"FileNotJSON", R"("filePaths":["a.c"])", "", "oops", "/diff/a.c"},
        MalformedCase{"FileFilesString", R"("includeAllFiles":true)", R"({"truncated":true,"files":[{"path":"a.c"}]})",
                      R"({"files":"a.c"})", "/diff/a.c"}),
    [](const auto& info) { return info.param.name; });

// --- quorvex.review.results --------------------------------------------------------------------------

TEST_F(ReadBackTest, ResultsJoinTheOverviewAndTheComments) {
  // The overview's own "comments" is a text here and must give way to the array from the comments
  // document.
  resources->documents[base] =
      R"({"review":{"id":"R","head":"a/b"},"annotations":[],"summary":{"body":"ok"},"comments":"stale"})";
  // Just the "comments" member is taken from this document; its reviewId does not reach the
  // result.
  resources->documents[base + "/comments"] = R"({"comments":[{"id":"C"}],"reviewId":"R"})";
  EXPECT_EQ(text("quorvex.review.results", diffArguments()),
            R"({"annotations":[],"comments":[{"id":"C"}],"review":{"head":"a\/b","id":"R"},"summary":{"body":"ok"}})");
  EXPECT_EQ(resources->reads, (std::vector<std::string>{base, base + "/comments"}));
}

TEST_F(ReadBackTest, ResultsWithoutASummaryHaveThreeMembers) {
  // A missing summary is left out of the result rather than written as null.
  resources->documents[base] = R"({"review":{},"annotations":[{"kind":"note"}]})";
  resources->documents[base + "/comments"] = R"({"comments":[]})";
  EXPECT_EQ(text("quorvex.review.results", diffArguments()),
            R"({"annotations":[{"kind":"note"}],"comments":[],"review":{}})");
}

TEST_F(ReadBackTest, ResultsNameTheMalformedDocument) {
  // The comments document is valid at first, so the error can only come from the overview being an
  // array. In the second half the overview is an object and the missing "comments" member is what
  // gets named.
  resources->documents[base] = "[]";
  resources->documents[base + "/comments"] = R"({"comments":[]})";
  EXPECT_EQ(rpcErrorText(error("quorvex.review.results", diffArguments()).rpc), malformed(base));
  resources->documents[base] = R"({"review":{}})";
  resources->documents[base + "/comments"] = R"({"items":[]})";
  EXPECT_EQ(rpcErrorText(error("quorvex.review.results", diffArguments()).rpc), malformed(base + "/comments"));
}

TEST_F(ReadBackTest, AReadErrorOfTheProviderIsPassedOn) {
  // No documents are stored, so each tool's first read throws. The provider's own error comes
  // through and is not turned into the malformed-payload error.
  resources->missing = [](const std::string&) { throw ConvertibleError(); };
  EXPECT_EQ(error("quorvex.review.results", diffArguments()).rpc, ConvertibleError().rpcError());
  EXPECT_EQ(error("quorvex.review.diff", diffArguments()).rpc, ConvertibleError().rpcError());
}

// A review id is printed into the addresses as it is, so a text with "/" in it would have the tools
// read other resources than the review's (here the diff as the overview, a file named "comments" as
// the comments). Only a UUID reaches the provider; anything else is the read side's not-found answer.
class ReviewIdInjection : public ReadBackTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReviewIdInjection, ReadsNothing) {
  std::string reviewId = GetParam();
  for (const char* tool : {"quorvex.review.results", "quorvex.review.diff"}) {
    auto thrown = error(tool, R"({"reviewId":")" + reviewId + R"("})");
    EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32602,"data":{"quorvexCode":"Quorvex_REVIEW_NOT_FOUND"},)"
                                        R"("message":"Review not found: )" +
                                            reviewId + R"("})");
  }
  // The list is still empty after both tools have run, so the id is checked before any address is
  // read.
  EXPECT_TRUE(resources->reads.empty());
}

// The third id would become a valid UUID if %45 were decoded to "E", so the check has to judge the
// text as sent. Tests are named by index because the ids contain characters that test names may
// not have.
INSTANTIATE_TEST_SUITE_P(Ids, ReviewIdInjection,
                         ::testing::Values("E621E1F8-C36C-495A-93FC-0C247A3E6E5F/diff",
                                           "E621E1F8-C36C-495A-93FC-0C247A3E6E5F/comments?x",
                                           "%45621E1F8-C36C-495A-93FC-0C247A3E6E5F", "xyz"),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ReadBackTest, ALowerCaseIdIsReadAsSent) {
  std::string lower = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
  // The document exists under the lower-case address only. If the tool rewrote the id to upper
  // case after accepting it, the read would miss.
  resources->documents["quorvex://review/" + lower + "/diff"] = R"({"files":[]})";
  EXPECT_EQ(text("quorvex.review.diff", R"({"reviewId":")" + lower + R"("})"), R"({"files":[]})");
}

}  // namespace
}  // namespace quorvex::testing
