/*
 * Feeds literal bytes and JSON text to the wire layer and compares the results, with no agent
 * process involved. The tests follow the path of an inbound message: ACPFrameBuffer cuts the bytes
 * into lines, ACPJSONValue parses a line, and ACPInbound::classify turns the value into a request,
 * a notification, a response or nothing. The round trip starts at the other end, encoding messages
 * and classifying them again. Comparisons are strict about kind, so the integer 1 differs from 1.0
 * and the id 1 from the id "1".
 */
#include "ProviderACP/ACPWire.h"

#include "PlatformFoundation/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace quorvex {
namespace acp_wire_tests {

// Spells input one character at a time, which keeps carriage returns and line feeds apart at a
// glance. The length comes from the list, not from a terminator.
std::string bytes(std::initializer_list<char> list) { return std::string(list); }

TEST(ACPFrameBufferTest, SplitsLinesAcrossChunksAndDropsEmptyOnes) {
  ACPFrameBuffer buffer;
  // The chunk holds "a" with its line end, two empty lines, one of them with a carriage return,
  // and an unfinished "b". Only "a" comes out, and the one byte of "b" stays buffered until its
  // line feed arrives.
  buffer.append(bytes({'a', '\r', '\n', '\r', '\n', '\n', 'b'}));
  EXPECT_EQ(buffer.drainFrames(), std::vector<std::string>{"a"});
  EXPECT_EQ(buffer.bufferedBytes(), 1u);
  EXPECT_TRUE(buffer.drainFrames().empty()) << "nothing new to scan";
  buffer.append("\n");
  EXPECT_EQ(buffer.drainFrames(), std::vector<std::string>{"b"});
  EXPECT_EQ(buffer.bufferedBytes(), 0u);
}

TEST(ACPFrameBufferTest, RemovesOnlyOneCarriageReturn) {
  ACPFrameBuffer buffer;
  // The carriage return next to the line feed belongs to the line end; the one before it is
  // content and must survive.
  buffer.append(bytes({'x', '\r', '\r', '\n'}));
  EXPECT_EQ(buffer.drainFrames(), std::vector<std::string>{bytes({'x', '\r'})});
}

TEST(ACPFrameBufferTest, SeveralFramesInOneChunkComeInOrder) {
  ACPFrameBuffer buffer;
  // The tail "thr" has no line feed yet, so it is held back and joined with "ee" from the next
  // chunk.
  buffer.append("one\ntwo\nthr");
  EXPECT_EQ(buffer.drainFrames(), (std::vector<std::string>{"one", "two"}));
  buffer.append("ee\n");
  EXPECT_EQ(buffer.drainFrames(), std::vector<std::string>{"three"});
}

TEST(ACPFrameBufferTest, LineLongerThanTheLimitIsRefused) {
  ACPFrameBuffer partial(8);
  // Nine bytes against a limit of eight, with no line feed. The limit has to apply here too, or an
  // endless line would grow the buffer without ever being refused.
  partial.append("123456789");
  EXPECT_TRUE(partial.drainFrames().empty());
  EXPECT_TRUE(partial.exceededLimit()) << "a line still waiting for its line feed counts";

  ACPFrameBuffer complete(8);
  // Only the overlong line is dropped; the lines before and after it still come out. The frames
  // alone do not show the loss, so a caller has to ask exceededLimit as well.
  complete.append("ok\n123456789\nfine\n");
  EXPECT_EQ(complete.drainFrames(), (std::vector<std::string>{"ok", "fine"}));
  EXPECT_TRUE(complete.exceededLimit());

  // Exactly eight bytes are allowed: the limit is inclusive, and the line feed is not counted.
  ACPFrameBuffer atLimit(8);
  atLimit.append("12345678\n");
  EXPECT_EQ(atLimit.drainFrames(), std::vector<std::string>{"12345678"});
  EXPECT_FALSE(atLimit.exceededLimit());
}

TEST(ACPJSONValueTest, NumbersKeepTheirCase) {
  EXPECT_EQ(ACPJSONValue::parse("12").kind(), ACPJSONValue::Kind::integer);
  // A decimal point makes a number floating even when it is whole. 1e19 and 18446744073709551615
  // lie above the largest signed 64-bit integer, 9223372036854775807, so they are held as floating
  // too.
  EXPECT_EQ(ACPJSONValue::parse("12.0").kind(), ACPJSONValue::Kind::floating);
  EXPECT_EQ(ACPJSONValue::parse("1e19").kind(), ACPJSONValue::Kind::floating);
  EXPECT_EQ(ACPJSONValue::parse("18446744073709551615").kind(), ACPJSONValue::Kind::floating);
  EXPECT_NE(ACPJSONValue(1), ACPJSONValue(1.0));
  EXPECT_THROW((void)ACPJSONValue::parse("{nope"), JsonError);
}

TEST(ACPJSONValueTest, ObjectsCompareWithoutMemberOrderAndHashAlike) {
  auto a = ACPJSONValue::parse(R"({"x":1,"y":[true,null,"s"]})");
  auto b = ACPJSONValue::parse(R"({"y":[true,null,"s"],"x":1})");
  EXPECT_EQ(a, b);
  EXPECT_EQ(hashValue(a), hashValue(b));
  // Member order does not matter in an object, but element order does in an array.
  EXPECT_NE(a, ACPJSONValue::parse(R"({"x":1,"y":[null,true,"s"]})"));
  // 0.0 and -0.0 compare equal as doubles, so their hashes must agree, or equal values could be
  // missed in a hashed container.
  EXPECT_EQ(hashValue(ACPJSONValue(0.0)), hashValue(ACPJSONValue(-0.0)));
}

TEST(ACPJSONValueTest, EncodesCompactWithSlashesAsTheyAre) {
  // Absent params are left out of the text rather than written as null, and frame adds the line
  // feed that ends the message.
  ACPNotification note{"session/cancel", std::nullopt};
  EXPECT_EQ(ACPFrameBuffer::frame(note.jsonValue().encoded()), "{\"jsonrpc\":\"2.0\",\"method\":\"session/cancel\"}\n");
  // JSON has no form for infinity, so encoding throws instead of writing something the reader
  // could not parse.
  EXPECT_THROW((void)ACPJSONValue(std::numeric_limits<double>::infinity()).encoded(), JsonError);
}

struct Int64Case {
  const char* name;
  ACPJSONValue value;
  std::optional<std::int64_t> expected;
};

class ACPJSONValueInt64Test : public ::testing::TestWithParam<Int64Case> {};

TEST_P(ACPJSONValueInt64Test, ReadsWholeNumbersOnly) { EXPECT_EQ(GetParam().value.int64Value(), GetParam().expected); }

// A double counts only when it is whole and in range: 10.0 gives 10, 10.5 nothing. The range is
// not symmetric: 2^63 is one more than the largest value and is refused, while -2^63 is exactly
// the smallest and is accepted. Text is never converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ACPJSONValueInt64Test,
    ::testing::Values(Int64Case{"integer", ACPJSONValue(7), 7}, Int64Case{"integralDouble", ACPJSONValue(10.0), 10},
                    Int64Case{"fraction", ACPJSONValue(10.5), std::nullopt},
                    Int64Case{"huge", ACPJSONValue(1e300), std::nullopt},
                    Int64Case{"twoToThe63", ACPJSONValue(9223372036854775808.0), std::nullopt},
                    Int64Case{"minusTwoToThe63", ACPJSONValue(-9223372036854775808.0),
                              std::numeric_limits<std::int64_t>::min()},
                    Int64Case{"string", ACPJSONValue("12"), std::nullopt},
                    Int64Case{"nan", ACPJSONValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty expected value means that the frame is none of the three message kinds.
struct ClassifyCase {
  const char* name;
  const char* frame;
  std::optional<ACPInbound> expected;
};

class ACPInboundClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ACPInboundClassifyTest, Classifies) {
  EXPECT_EQ(ACPInbound::classify(ACPJSONValue::parse(GetParam().frame)), GetParam().expected);
}

// Expected both when a frame carries an empty object and when a response has neither a result nor
// a readable error.
const ACPJSONValue emptyObject{ACPJSONValue::Object{}};

// The id decides first: null and 1.5 are not usable ids, so a frame with a method becomes a
// notification, while 3.0 is read as 3. With 1e19 there is neither a usable id nor a method, so
// nothing is left. An error counts only with both code and message; otherwise it is ignored and
// the response is a success. Params sent as null stay a null value, distinct from absent ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, ACPInboundClassifyTest,
    ::testing::Values(
        ClassifyCase{"integerIdRequest", R"({"jsonrpc":"2.0","id":7,"method":"session/request_permission","params":{}})",
                     ACPInbound{ACPRequest{ACPRequestID::integer(7), "session/request_permission", emptyObject}}},
        ClassifyCase{"stringIdRequest", R"({"jsonrpc":"2.0","id":"7","method":"m"})",
                     ACPInbound{ACPRequest{ACPRequestID::string("7"), "m", std::nullopt}}},
        ClassifyCase{"nullIdIsNotification", R"({"jsonrpc":"2.0","id":null,"method":"x"})",
                     ACPInbound{ACPNotification{"x", std::nullopt}}},
        ClassifyCase{"fractionalIdIsNotification", R"({"jsonrpc":"2.0","id":1.5,"method":"x","params":null})",
                     ACPInbound{ACPNotification{"x", ACPJSONValue(nullptr)}}},
        ClassifyCase{"integralDoubleId", R"({"jsonrpc":"2.0","id":3.0,"result":{}})",
                     ACPInbound{ACPResponse{ACPRequestID::integer(3), emptyObject, std::nullopt}}},
        ClassifyCase{"hugeIdIsNothing", R"({"jsonrpc":"2.0","id":1e19,"result":{}})", std::nullopt},
        ClassifyCase{"noResultIsEmptyObject", R"({"jsonrpc":"2.0","id":4})",
                     ACPInbound{ACPResponse{ACPRequestID::integer(4), emptyObject, std::nullopt}}},
        ClassifyCase{"nullResult", R"({"jsonrpc":"2.0","id":4,"result":null})",
                     ACPInbound{ACPResponse{ACPRequestID::integer(4), ACPJSONValue(nullptr), std::nullopt}}},
        ClassifyCase{"errorWinsOverResult", R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"no"},"result":1})",
                     ACPInbound{ACPResponse{ACPRequestID::integer(5), std::nullopt, ACPRPCError{-32601, "no", std::nullopt}}}},
        ClassifyCase{"unreadableErrorIsSuccess", R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601}})",
                     ACPInbound{ACPResponse{ACPRequestID::integer(5), emptyObject, std::nullopt}}},
        ClassifyCase{"errorData", R"({"jsonrpc":"2.0","id":5,"error":{"code":1.0,"message":"m","data":[1]}})",
                     ACPInbound{ACPResponse{ACPRequestID::integer(5), std::nullopt,
                                            ACPRPCError{1, "m", ACPJSONValue(ACPJSONValue::Array{ACPJSONValue(1)})}}}},
        ClassifyCase{"otherVersion", R"({"jsonrpc":"1.0","id":1,"result":{}})", std::nullopt},
        ClassifyCase{"noVersion", R"({"id":1,"result":{}})", std::nullopt},
        ClassifyCase{"array", R"([1,2])", std::nullopt}, ClassifyCase{"scalar", "true", std::nullopt},
        ClassifyCase{"numberIsNothing", "12", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ACPRequestIDTest, StringAndIntegerIdsDiffer) {
  EXPECT_NE(ACPRequestID::string("1"), ACPRequestID::integer(1));
  // The set depends on both hash and equality, so it shows that the two ids can wait side by side
  // as keys. A JSON-RPC answer must carry the id in the type in which it was sent.
  std::unordered_set<ACPRequestID> ids{ACPRequestID::string("1"), ACPRequestID::integer(1)};
  EXPECT_EQ(ids.size(), 2u);
}

TEST(ACPEncodingTest, MessagesRoundTripThroughClassification) {
  std::vector<ACPInbound> messages{
      ACPInbound{ACPRequest{ACPRequestID::integer(1), "initialize", ACPJSONValue(ACPJSONValue::Object{{"a", 1}})}},
      ACPInbound{ACPNotification{"session/update", std::nullopt}},
      ACPInbound{ACPResponse{ACPRequestID::string("x"), ACPJSONValue("ok"), std::nullopt}},
      ACPInbound{ACPResponse{ACPRequestID::integer(2), std::nullopt, ACPRPCError{-32602, "missing 'path'", std::nullopt}}},
  };
  // Classifying must undo encoding for each message. This also covers absent parts: the
  // notification's missing params must come back as missing, not as null.
  for (const auto& message : messages) {
    auto decoded = ACPJSONValue::parse(message.jsonValue().encoded());
    EXPECT_EQ(ACPInbound::classify(decoded), message) << message.jsonValue().encoded();
  }
  auto error = ACPInbound{ACPResponse{ACPRequestID::integer(2), std::nullopt, ACPRPCError{1, "m", std::nullopt}}};
  // JSON-RPC allows a response either a result or an error, not both, so the member must be absent
  // and not merely null. Absent error data is left out in the same way.
  EXPECT_EQ(error.jsonValue().member("result"), nullptr);
  EXPECT_EQ(*error.jsonValue().member("error"), ACPJSONValue::parse(R"({"code":1,"message":"m"})"));
}

}  // namespace
}  // namespace quorvex
