// The review tools' writes against a database whose disk is full, as an MCP client reads them
// through a connection's dispatcher.
#include "MCPWriteTestSupport.h"

#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformMCPServer/Protocol/MCPDispatcher.h"
#include "PlatformMCPServer/Protocol/MCPMessages.h"
#include "PlatformMCPServer/Write/MCPWriteArguments.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::testing {
namespace mcp_write_disk_full_tests {

/// The fixture's tools over a database file of this test's own, which may be filled without touching
/// the binary's shared one.
class DiskFullTest : public WriteToolsTest {
 protected:
  DiskFullTest() {
    database = AppDatabase::open(folder / "app.sqlite");
    reviews = std::make_shared<ReviewsRepositoryLive>(database);
    comments = std::make_shared<CommentsRepositoryLive>(database);
    overviews = std::make_shared<ReviewOverviewRepositoryLive>(database);
    launcher = std::make_shared<RecordingLauncher>(reviews);
    invoker = std::make_shared<MCPWriteToolInvoker>(lookup, launcher, reviews, comments, overviews, scope, resources,
                                                    options);
  }
  ~DiskFullTest() override {
    // Every handle on the file goes before its folder.
    invoker.reset();
    launcher.reset();
    overviews.reset();
    comments.reset();
    reviews.reset();
    database.reset();
  }

  /// From here on the writer's connection may not grow the file by a single page, as on a full disk.
  void fillTheDisk() const {
    database->writer().writeWithoutTransaction([](Database& db) { db.execute("VACUUM"); });
    database->write([](Database& db) {
      // A maximum below the file's size stays at its size.
      db.query("PRAGMA max_page_count = 1").execute();
    });
  }

  /// The text of the tool result a client reads for one tools/call after the handshake.
  std::string callThroughDispatcher(const std::string& tool, const std::string& arguments) {
    MCPDispatcher dispatcher({"quorvex", {}, "1.0"}, MCPServerCapabilities::server(), context.connectionID, invoker,
                             resources, scope);
    MCPHandshakeState state;
    auto send = [&](const std::string& line) {
      auto decoded = MCPCodec::decode(line);
      auto handled = dispatcher.handle(std::get<MCPCodec::Single>(decoded).message, state);
      state = handled.state;
      if (handled.outbound.empty()) return std::string();
      return MCPCodec::serialize(MCPCodec::outboundObject(handled.outbound.front())).value();
    };
    send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
         R"("clientInfo":{"name":"c"},"capabilities":{}}})");
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    Json call = Json::object();
    call["jsonrpc"] = "2.0";
    call["id"] = 2;
    call["method"] = "tools/call";
    call["params"] = Json::object();
    call["params"]["name"] = tool;
    call["params"]["arguments"] = parseJson(arguments);
    auto reply = decodeJsonText<Json>(send(writeJson(call, {})));
    EXPECT_FALSE(reply.contains("error"));
    EXPECT_EQ(reply["result"]["isError"], true);
    return reply["result"]["content"][0]["text"].get<std::string>();
  }

  TemporaryDirectory folder{"quorvex-mcp-disk-full"};
};

struct WriteCase {
  std::string tool;
  /// The arguments after the review's id.
  std::string members;
};

class DiskFullWrite : public DiskFullTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(DiskFullWrite, TellsTheClientTheDiskIsFullInTheScreensSentence) {
  Repo repo = addRepo();
  Review review = addReview(repo);
  fillTheDisk();
  // A body at its bound needs pages the file may not take.
  const std::string body(MCPTextLimit::body, 'x');
  const std::string arguments =
      R"({"reviewId":")" + review.id.description() + R"(",)" + GetParam().members + R"(,"body":")" + body + R"("})";

  auto error = parseJson(callThroughDispatcher(GetParam().tool, arguments));
  EXPECT_EQ(error["code"], -32603);
  const std::string message = error["message"].get<std::string>();
  EXPECT_EQ(message, "The review database could not be saved because the disk is full. Free some space and try again.");
  for (const char* raw : {"SQLite error", "while executing", "TRANSACTION", "INSERT", "13"})
    EXPECT_EQ(message.find(raw), std::string::npos) << raw;
  // Nothing half-written stays behind.
  EXPECT_TRUE(comments->comments(review.id).empty());
  auto overview = overviews->observeOverview(review.id).next();
  EXPECT_TRUE(!overview || overview->annotations.empty());
}

INSTANTIATE_TEST_SUITE_P(Tools, DiskFullWrite,
                         ::testing::Values(WriteCase{"quorvex.comment.append",
                                                     R"("severity":"warning","path":"a.c","line":1)"},
                                           WriteCase{"quorvex.annotation.append", R"("label":"note","title":"T")"}),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "CommentAppend" : "AnnotationAppend");
                         });

}  // namespace mcp_write_disk_full_tests
}  // namespace quorvex::testing
