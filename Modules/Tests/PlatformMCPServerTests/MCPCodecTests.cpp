/*
 * Checks the JSON-RPC layer of the MCP server: decoding a line into a single message, a batch, an
 * invalid envelope or a parse error, and encoding messages back to text. Most checks compare whole
 * wire texts, which works because the serializer writes object keys in alphabetical order. The
 * JSON value type underneath is tested as well, since ids, error codes and hashing depend on its
 * keeping integers, floating numbers and booleans apart.
 */
#include "PlatformMCPServer/Protocol/MCPMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace quorvex {
namespace mcp_codec_tests {

using V = MCPJSONValue;

// value() throws if serializing was refused, so a message that cannot be written fails the test
// instead of comparing as empty text.
std::string wire(const MCPOutbound& message) { return MCPCodec::serialize(MCPCodec::outboundObject(message)).value(); }

/// The reply the session writes for a line, or for a single message the decoded value as a wire line.
std::string verdictText(const MCPCodec::Decoded& decoded) {
  if (std::holds_alternative<MCPCodec::ParseError>(decoded)) return "parseError";
  if (const auto* invalid = std::get_if<MCPCodec::InvalidEnvelope>(&decoded))
    return "invalid " + wire(MCPCodec::replyToInvalidEnvelope(invalid->id));
  // Unpacks whichever inbound type the message holds and wraps it as an outbound one, so that the
  // normal encoder can print it.
  auto one = [](const MCPInbound& m) {
    return std::visit([](const auto& v) { return wire(MCPOutbound(v)); }, m);
  };
  if (const auto* single = std::get_if<MCPCodec::Single>(&decoded)) return "single " + one(single->message);
  std::string out = "batch";
  // Batch is the one outcome left at this point; std::get would throw on anything else.
  for (const auto& m : std::get<MCPCodec::Batch>(decoded).messages) out += " " + one(m);
  return out;
}

struct DecodeCase {
  const char* name;
  const char* line;
  // Starts with "single", "batch", "invalid" or "parseError". After "invalid" comes the error
  // reply the peer would get.
  const char* verdict;
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, ClassifiesTheLine) {
  EXPECT_EQ(verdictText(MCPCodec::decode(GetParam().line)), GetParam().verdict);
}

// Ids may be strings, numbers or null: 7.0 becomes 7, 7.5 stays, and a boolean, object or array
// makes the envelope invalid, answered with a null id. Otherwise an invalid envelope is answered
// with its own id where it has a usable one. A method decides before a result, and a well-formed
// error wins over a result, while a malformed one is passed over if a result is there. One bad
// element rejects a whole batch, with that element's id in the reply: null for the bare 5, 2 for
// the object without a method.
INSTANTIATE_TEST_SUITE_P(
    Lines, Decoding,
    ::testing::Values(
        DecodeCase{"IntegerIdNoParams", R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                   R"(single {"id":1,"jsonrpc":"2.0","method":"ping"})"},
        DecodeCase{"NullParamsArePresent", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":null})",
                   R"(single {"id":1,"jsonrpc":"2.0","method":"ping","params":null})"},
        DecodeCase{"StringIdStaysString", R"({"jsonrpc":"2.0","id":"1","method":"ping"})",
                   R"(single {"id":"1","jsonrpc":"2.0","method":"ping"})"},
        DecodeCase{"WholeDoubleIdIsInteger", R"({"jsonrpc":"2.0","id":7.0,"method":"ping"})",
                   R"(single {"id":7,"jsonrpc":"2.0","method":"ping"})"},
        DecodeCase{"FractionalIdIsEchoed", R"({"jsonrpc":"2.0","id":7.5,"method":"ping"})",
                   R"(single {"id":7.5,"jsonrpc":"2.0","method":"ping"})"},
        DecodeCase{"NullIdIsARequest", R"({"jsonrpc":"2.0","id":null,"method":"n"})",
                   R"(single {"id":null,"jsonrpc":"2.0","method":"n"})"},
        DecodeCase{"OutOfRangeIdIsEchoedAsANumber", R"({"jsonrpc":"2.0","id":1e19,"method":"n"})",
                   R"(single {"id":1e+19,"jsonrpc":"2.0","method":"n"})"},
        DecodeCase{"UnsignedIdBeyondInt64IsANumber", R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"n"})",
                   R"(single {"id":1.8446744073709552e+19,"jsonrpc":"2.0","method":"n"})"},
        DecodeCase{"BooleanIdIsInvalid", R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"ObjectIdIsInvalid", R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"ArrayIdIsInvalid", R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"BooleanIdOfAResponseIsInvalid", R"({"jsonrpc":"2.0","id":false,"result":{}})",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"InvalidUTF8InAStringIsAParseError", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}",
                   "parseError"},
        DecodeCase{"OverlongUTF8IsAParseError", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xc0\xaf\"}",
                   "parseError"},
        DecodeCase{"TruncatedUTF8IsAParseError", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xe2\x82\"}",
                   "parseError"},
        DecodeCase{"WrongVersionKeepsId", R"({"jsonrpc":"1.0","id":3,"method":"ping"})",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":3,"jsonrpc":"2.0"})"},
        DecodeCase{"NoVersionWithoutId", R"({"method":"ping"})",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"NeitherMethodNorResult", R"({"jsonrpc":"2.0","id":4})",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":4,"jsonrpc":"2.0"})"},
        DecodeCase{"NullResultIsPresent", R"({"jsonrpc":"2.0","id":5,"result":null})",
                   R"(single {"id":5,"jsonrpc":"2.0","result":null})"},
        DecodeCase{"ValidErrorWinsOverResult", R"({"jsonrpc":"2.0","id":6,"error":{"code":-1,"message":"x"},"result":1})",
                   R"(single {"error":{"code":-1,"message":"x"},"id":6,"jsonrpc":"2.0"})"},
        DecodeCase{"MalformedErrorFallsBackToResult",
                   R"({"jsonrpc":"2.0","id":6,"error":{"code":"-1","message":"x"},"result":1})",
                   R"(single {"id":6,"jsonrpc":"2.0","result":1})"},
        DecodeCase{"WholeDoubleErrorCode", R"({"jsonrpc":"2.0","id":6,"error":{"code":12.0,"message":"x","data":null}})",
                   R"(single {"error":{"code":12,"data":null,"message":"x"},"id":6,"jsonrpc":"2.0"})"},
        DecodeCase{"HugeErrorCodeIsUnreadable", R"({"jsonrpc":"2.0","id":6,"error":{"code":1e300,"message":"x"}})",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":6,"jsonrpc":"2.0"})"},
        DecodeCase{"MethodDecidesBeforeResult", R"({"jsonrpc":"2.0","id":8,"method":"m","result":1})",
                   R"(single {"id":8,"jsonrpc":"2.0","method":"m"})"},
        DecodeCase{"EmptyBatch", "[]",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"BatchWithANumber", R"([{"jsonrpc":"2.0","id":1,"method":"ping"},5])",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"BatchRejectedAtItsBadElement", R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2}])",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":2,"jsonrpc":"2.0"})"},
        DecodeCase{"BatchInOrder", R"([{"jsonrpc":"2.0","id":1,"method":"a"},{"jsonrpc":"2.0","method":"b"}])",
                   R"(batch {"id":1,"jsonrpc":"2.0","method":"a"} {"jsonrpc":"2.0","method":"b"})"},
        DecodeCase{"BareString", R"("hello")",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"BareNumber", "42",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"BareTrue", "true",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"BareNull", "null",
                   R"(invalid {"error":{"code":-32600,"message":"JSON-RPC envelope shape invalid"},"id":null,"jsonrpc":"2.0"})"},
        DecodeCase{"OpeningBraceOnly", "{", "parseError"},
        DecodeCase{"TwoValues", "{} {}", "parseError"},
        DecodeCase{"UnterminatedArray", "[1,2", "parseError"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MCPCodec, ParseErrorReplyCarriesANullId) {
  // With unreadable JSON no id can be known, so the reply carries an explicit null instead of
  // leaving the key out.
  EXPECT_EQ(wire(MCPCodec::replyToParseError()),
            R"({"error":{"code":-32700,"message":"invalid JSON"},"id":null,"jsonrpc":"2.0"})");
}

TEST(MCPJSONValue, NumbersKeepTheirCase) {
  auto read = [](const char* text) { return MCPJSONValue::fromJson(parseJson(text)); };
  EXPECT_EQ(read("42").kind(), V::Kind::integer);
  EXPECT_EQ(read("1e20").kind(), V::Kind::floating);
  // The lowest 64-bit value still has to be read as an integer. Reading the digits first and
  // negating afterwards would overflow, as its positive counterpart does not fit.
  EXPECT_EQ(read("-9223372036854775808").int64Value(), std::numeric_limits<std::int64_t>::min());
  // One more than the largest signed 64-bit value, so it falls back to floating.
  EXPECT_EQ(read("9223372036854775808").kind(), V::Kind::floating);
  EXPECT_EQ(read("true").kind(), V::Kind::boolean);
  // A boolean never passes for the number 1.
  EXPECT_FALSE(read("true").int64Value());
  // Equality respects the kind, so 1 and 1.0 are different values, yet int64Value() below accepts
  // a floating number that is whole.
  EXPECT_NE(V::integer(1), V::floating(1.0));
  EXPECT_EQ(V::floating(1.0).int64Value(), 1);
  EXPECT_FALSE(V::floating(1.5).int64Value());
  // NaN has no integer value, and converting it directly would be undefined behaviour.
  EXPECT_FALSE(V::floating(std::nan("")).int64Value());
  EXPECT_EQ(V::integer(3).doubleValue(), 3.0);
  EXPECT_NE(V::string("7"), V::integer(7));
  // A reply is matched to its request by id, so "7" and 7 must stay two different ids.
  EXPECT_NE(MCPRequestID::string("7"), MCPRequestID::integer(7));
}

TEST(MCPJSONValue, HashAgreesWithEquality) {
  std::hash<V> hash;
  // The two zeros compare equal but have different bits. A hash over the raw bits would break the
  // rule that equal values hash alike, and unordered containers rely on it.
  EXPECT_EQ(V::floating(0.0), V::floating(-0.0));
  EXPECT_EQ(hash(V::floating(0.0)), hash(V::floating(-0.0)));
  const V a = V::object({{"k", V::array({V::integer(1), V::null()})}});
  // The same value arrives by another route, parsed instead of built, so equality and hash must
  // depend on content alone, down through nested values.
  const V b = MCPJSONValue::fromJson(parseJson(R"({"k":[1,null]})"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(hash(a), hash(b));
  std::unordered_set<V> set{a, V::integer(1), V::floating(1.0)};
  // Integer 1 and floating 1.0 are separate entries beside the object.
  EXPECT_EQ(set.size(), 3U);
}

TEST(MCPCodec, SerializingWritesSlashesPlainAndRefusesNonFiniteDoubles) {
  // JSON also allows a slash to be written with a backslash before it; the plain form is expected
  // here.
  EXPECT_EQ(MCPCodec::serialize(V::string("a/b")), R"("a/b")");
  // JSON has no way to write NaN or infinity. One such number deep inside a value makes the whole
  // call return nothing, so no partial text comes out.
  EXPECT_FALSE(MCPCodec::serialize(V::object({{"x", V::floating(std::nan(""))}})));
  EXPECT_FALSE(MCPCodec::serialize(V::array({V::floating(std::numeric_limits<double>::infinity())})));
  // A message takes up one line, so a line break inside a string has to be written as an escape.
  EXPECT_EQ(MCPCodec::serialize(V::string("line\nbreak")), R"("line\nbreak")");
}

TEST(MCPCodec, OutboundShapes) {
  // With neither result nor error set, both keys are left out.
  EXPECT_EQ(wire(MCPResponse{MCPRequestID::integer(1), {}, {}}), R"({"id":1,"jsonrpc":"2.0"})");
  // The encoder does not choose between error and result; when both are set, both are written.
  EXPECT_EQ(wire(MCPResponse{MCPRequestID::string("a"), V::integer(1), MCPRPCError::internalError("x")}),
            R"({"error":{"code":-32603,"message":"x"},"id":"a","jsonrpc":"2.0","result":1})");
  // A result of null is written out, unlike a missing one.
  EXPECT_EQ(wire(MCPResponse::success(MCPRequestID::integer(2), V::null())), R"({"id":2,"jsonrpc":"2.0","result":null})");
  EXPECT_EQ(wire(MCPRequest{MCPRequestID::integer(9), "sampling/createMessage", V::object()}),
            R"({"id":9,"jsonrpc":"2.0","method":"sampling/createMessage","params":{}})");
  // A notification has no id, and unset params leave no key behind, whereas the empty object above
  // is written as {}.
  EXPECT_EQ(wire(MCPNotification{"notifications/resources/updated", {}}),
            R"({"jsonrpc":"2.0","method":"notifications/resources/updated"})");
}

TEST(MCPRPCError, Constructors) {
  EXPECT_EQ(MCPRPCError::methodNotFound("Tools/List"), (MCPRPCError{-32601, "Method not found: Tools/List", {}}));
  EXPECT_EQ(MCPRPCError::invalidRequest("m").code, MCPRPCErrorCode::invalidRequest);
  EXPECT_EQ(MCPRPCError::invalidParams("m").code, MCPRPCErrorCode::invalidParams);
  // The application's own code travels in data under quorvexCode, beside the numeric JSON-RPC
  // code.
  EXPECT_EQ(MCPRPCError::withAppCode(-32602, "m", "Quorvex_REVIEW_NOT_FOUND").data,
            V::object({{"quorvexCode", V::string("Quorvex_REVIEW_NOT_FOUND")}}));
  // Extra fields are merged into data and win on a clash: the passed quorvexCode, Quorvex_B,
  // replaces Quorvex_A, and field is added next to it.
  const auto overridden =
      MCPRPCError::withAppCode(-32602, "m", "Quorvex_A", {{"quorvexCode", V::string("Quorvex_B")}, {"field", V::string("line")}});
  EXPECT_EQ(MCPCodec::serialize(MCPCodec::errorObject(overridden)),
            R"({"code":-32602,"data":{"field":"line","quorvexCode":"Quorvex_B"},"message":"m"})");
}

}  // namespace
}  // namespace quorvex
