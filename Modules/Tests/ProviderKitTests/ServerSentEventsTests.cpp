/*
 * Checks how bytes in the Server-Sent Events format become events, first with the decoder alone
 * and then with the parser that reads a channel of byte chunks. The decoder tests deliver the same
 * text in many different pieces and expect one result, because a half-read line has to be carried
 * from one feed call to the next. After the last piece comes finish, which delivers an event still
 * pending. The channel tests add the order of events, the way errors and the normal end arrive,
 * and the release of the byte source.
 */
#include "ProviderKit/ServerSentEvents.h"

#include "ProviderKit/ProviderError.h"
#include "TestSupport/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace quorvex {
namespace server_sent_events_tests {

using testing::eventually;

// Takes the data first, as many cases need nothing else, while SSEEvent itself is filled in the
// order name, data, id.
SSEEvent event(std::string data, std::optional<std::string> name = std::nullopt,
               std::optional<std::string> id = std::nullopt) {
  return SSEEvent{std::move(name), std::move(data), std::move(id)};
}

// Decodes `bytes` delivered in pieces cut at the given offsets (ascending).
std::vector<SSEEvent> decodeCutAt(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  SSEDecoder decoder;
  std::vector<SSEEvent> events;
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    // A cut at 0, at the end or equal to the one before gives an empty piece, which the decoder
    // must accept without effect.
    decoder.feed(bytes.substr(start, cut - start), events);
    start = cut;
  }
  decoder.feed(bytes.substr(start), events);
  decoder.finish(events);
  return events;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<SSEEvent> expected;
};

// Makes GoogleTest print the case name in its messages instead of the raw bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class SSEDecoderCases : public ::testing::TestWithParam<Case> {};

// Each case is decoded whole, cut in two at every byte position, and one byte at a time: the
// result never depends on where the chunks end.
TEST_P(SSEDecoderCases, DecodesTheSameHoweverTheBytesAreCut) {
  const Case& c = GetParam();
  EXPECT_EQ(decodeCutAt(c.bytes, {}), c.expected);
  for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
    EXPECT_EQ(decodeCutAt(c.bytes, {cut}), c.expected) << "cut at " << cut;
  }
  std::vector<std::size_t> everyByte;
  // Offsets 1 to size - 1 leave pieces of one byte each: four bytes are cut at 1, 2 and 3. Empty
  // input gets no cuts.
  for (std::size_t i = 1; i < c.bytes.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(decodeCutAt(c.bytes, everyByte), c.expected) << "one byte at a time";
}

// A blank line ends a block, and a block yields an event only if it had a data line; its name and
// id are dropped either way. Only a line feed ends a line, and one carriage return just before it,
// or at the very end of the input, is removed. So "data: a\r\rdata: b\r" is a single line whose
// data keeps the inner returns. Data lines are joined with line feeds, so two bare "data" lines
// give "\n". Bytes that are not valid UTF-8 become U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Lines, SSEDecoderCases,
    ::testing::Values(
        Case{"OneDataLine", "data: hello\n\n", {event("hello")}},
        Case{"NoSpaceAfterColon", "data:hello\n\n", {event("hello")}},
        Case{"OnlyOneSpaceRemoved", "data:  hello\n\n", {event(" hello")}},
        Case{"DataLinesJoinedWithLineFeed", "data: a\ndata: b\n\n", {event("a\nb")}},
        Case{"EventNameDoesNotCarryOver",
             "event: message\ndata: x\n\ndata: y\n\n",
             {event("x", "message"), event("y")}},
        Case{"IdDoesNotCarryOver", "id: 7\ndata: x\n\ndata: y\n\n", {event("x", std::nullopt, "7"), event("y")}},
        Case{"LastFieldWins", "event: a\nevent: b\nid: 1\nid: 2\ndata: x\n\n", {event("x", "b", "2")}},
        Case{"EmptyEventValueIsSet", "event:\ndata: x\n\n", {event("x", "")}},
        Case{"BlockWithoutDataEmitsNothingAndClears",
             "event: lonely\nid: 3\n\ndata: next\n\n",
             {event("next")}},
        Case{"CommentIgnored", ": data: not data\ndata: x\n\n", {event("x")}},
        Case{"BareDataLineIsEmptyData", "data\n\n", {event("")}},
        Case{"BareDataLinesJoin", "data\ndata\n\n", {event("\n")}},
        Case{"BareEventOrIdChangesNothing", "event\nid\ndata: x\n\n", {event("x")}},
        Case{"OtherFieldsIgnored", "retry: 3000\nfoo: bar\ndata: x\n\n", {event("x")}},
        Case{"FieldNamesAreCaseSensitive", "Data: x\nEVENT: y\n\n", {}},
        Case{"CRLFAsLineFeed", "event: m\r\ndata: a\r\ndata: b\r\n\r\n", {event("a\nb", "m")}},
        Case{"LoneCarriageReturnStaysInTheLine", "data: a\rdata: b\n\n", {event("a\rdata: b")}},
        Case{"OnlyCarriageReturnsIsOneLine", "data: a\r\rdata: b\r", {event("a\r\rdata: b")}},
        Case{"PendingEventDeliveredAtTheEnd", "data: tail", {event("tail")}},
        Case{"TrailingCarriageReturnDroppedAtTheEnd", "id: 9\ndata: tail\r", {event("tail", std::nullopt, "9")}},
        Case{"ColonInValueKept", "data: a:b: c\n\n", {event("a:b: c")}},
        Case{"InvalidUTF8Repaired", "data: \xFFok\xC3\n\n", {event("\xEF\xBF\xBDok\xEF\xBF\xBD")}},
        Case{"MultiByteTextKept", "data: caf\xC3\xA9 \xF0\x9F\x98\x80\n\n", {event("caf\xC3\xA9 \xF0\x9F\x98\x80")}},
        // A byte-order mark is not stripped: it belongs to the first line's field name.
        Case{"ByteOrderMarkIsPartOfTheFirstLine", "\xEF\xBB\xBF" "data: x\n\ndata: y\n\n", {event("y")}},
        Case{"EmptyInput", "", {}},
        Case{"BlankLinesOnly", "\n\n\r\n", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A realistic answer with every kind of line, cut into three pieces at every pair of positions.
TEST(SSEDecoder, SampleStreamSplitAtEveryPairOfPositions) {
  const std::string sample =
      ": keep-alive\r\n"
      "event: message\r\n"
      "id: 1\r\n"
      "data: {\"a\":1}\r\n"
      "\r\n"
      "data: line one\n"
      "data:line two\n"
      "data:  indented\n"
      "retry: 3000\n"
      "\n"
      "data: caf\xC3\xA9 \xF0\x9F\x98\x80\n"
      "Data: ignored\n"
      "event\n"
      "\n"
      "event: lonely\n"
      "\n"
      "data\n"
      "\n"
      "id: 9\n"
      "data: tail\r";
  // Five events from seven blocks of mixed lines would be wrong to expect at first sight only
  // because "event: lonely" has no data: it yields nothing, and its name must not reach the empty
  // event after it. The last event comes from finish, without its trailing carriage return.
  const std::vector<SSEEvent> expected{
      event("{\"a\":1}", "message", "1"),
      event("line one\nline two\n indented"),
      event("caf\xC3\xA9 \xF0\x9F\x98\x80"),
      event(""),
      event("tail", std::nullopt, "9"),
  };
  for (std::size_t first = 0; first <= sample.size(); ++first) {
    // Starting at first includes equal offsets, where the middle piece is empty.
    for (std::size_t second = first; second <= sample.size(); ++second) {
      // ASSERT stops at the first failing pair; the pairs grow with the square of the sample's
      // length and would otherwise flood the output.
      ASSERT_EQ(decodeCutAt(sample, {first, second}), expected) << "cuts at " << first << " and " << second;
    }
  }
}

TEST(SSEDecoder, FinishResetsForANewParse) {
  SSEDecoder decoder;
  std::vector<SSEEvent> events;
  // The data line has no line end, so finish must both deliver it and clear the state. If the text
  // were kept, "data: y" would continue the old line; if the name were kept, the second event
  // would also be called "a".
  decoder.feed("event: a\ndata: x", events);
  decoder.finish(events);
  decoder.feed("data: y\n\n", events);
  decoder.finish(events);
  EXPECT_EQ(events, (std::vector<SSEEvent>{event("x", "a"), event("y")}));
}

// The limit, set small here (the real one is 16 MiB; the provider's tests send lines that long).
// Each text is fed whole, cut at every position and one byte at a time: the verdict never depends on
// where the chunks end.
struct LimitCase {
  const char* name;
  std::string bytes;
  /// The events, or the refusal's message.
  std::variant<std::vector<SSEEvent>, std::string> outcome;
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.name; }

class SSEDecoderLimit : public ::testing::TestWithParam<LimitCase> {};

// Decodes with a limit of 8 bytes in pieces of the given size, which must be at least 1 or the
// loop would not advance. It returns the events, or just the message when the text is refused;
// events decoded before the refusal are then discarded.
std::variant<std::vector<SSEEvent>, std::string> decodeWithLimit(std::string_view bytes, std::size_t piece) {
  SSEDecoder decoder(8);
  std::vector<SSEEvent> events;
  try {
    for (std::size_t at = 0; at < bytes.size(); at += piece) decoder.feed(bytes.substr(at, piece), events);
    decoder.finish(events);
  } catch (const ProviderError& error) {
    EXPECT_EQ(error.kind(), ProviderError::Case::invalidResponse);
    return error.message().value_or("");
  }
  return events;
}

TEST_P(SSEDecoderLimit, AcceptsUpToTheLimitAndRefusesPastIt) {
  const LimitCase& c = GetParam();
  // The last size delivers the whole text in one piece.
  for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
    EXPECT_EQ(decodeWithLimit(c.bytes, piece), c.outcome) << "pieces of " << piece;
  }
}

// "data:123" is exactly 8 bytes and passes, "data:1234" is 9 and fails. A carriage return before
// the line feed is not counted, but one inside the line is, so "data:12\r3" is too long. The
// joined data has the same limit: "123\n123\n" is 8 bytes, and one more character is refused. Data
// is counted as received: three invalid bytes count as 3, although their repaired text takes 9.
// Several short events may together exceed the limit.
INSTANTIATE_TEST_SUITE_P(
    Texts, SSEDecoderLimit,
    ::testing::Values(
        LimitCase{"lineAtTheLimit", "data:123\n\n", std::vector<SSEEvent>{event("123")}},
        LimitCase{"lineAtTheLimitWithCRLF", "data:123\r\n\r\n", std::vector<SSEEvent>{event("123")}},
        LimitCase{"commentAtTheLimitUnterminated", ":2345678", std::vector<SSEEvent>{}},
        LimitCase{"linePastTheLimit", "data:1234\n\n", std::string("Server-sent event line longer than 8 bytes")},
        LimitCase{"linePastTheLimitWithCR", "data:1234\r\n", std::string("Server-sent event line longer than 8 bytes")},
        LimitCase{"crInsideTheLineCounts", "data:12\r3\n", std::string("Server-sent event line longer than 8 bytes")},
        LimitCase{"unterminatedLinePastTheLimit", ":23456789", std::string("Server-sent event line longer than 8 bytes")},
        LimitCase{"eventsBeforeAndAfterALongLine", "data:a\n\n:2345678\ndata:b\n\n",
                  std::vector<SSEEvent>{event("a"), event("b")}},
        LimitCase{"dataLinesAtTheLimit", "data:123\ndata:123\ndata\n\n", std::vector<SSEEvent>{event("123\n123\n")}},
        LimitCase{"dataLinesPastTheLimit", "data:123\ndata:123\ndata:1\n\n", std::string("Server-sent event data longer than 8 bytes")},
        LimitCase{"dataCountsBytesAsReceived", "data:\xFF\xFF\xFF\n\n", std::vector<SSEEvent>{event("\uFFFD\uFFFD\uFFFD")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SSEParserEvents, ALinePastTheLimitEndsTheStreamAfterTheEventsBeforeIt) {
  auto bytes = makeChannel<std::string>();
  // The parser takes over the reading end, while the test keeps the feed to push bytes or end the
  // stream.
  Stream<SSEEvent> events = SSEParser::events(std::move(bytes.stream));
  bytes.feed.push("data: a\n\n: ");
  const std::string piece(1 << 20, 'x');
  // Counting from 0 up to and including the limit sends one piece more than fills it: 17 pieces of
  // 1 MiB against 16 MiB. They all belong to one comment line that is never ended, so even ignored
  // text has to be limited.
  for (std::size_t sent = 0; sent <= SSEDecoder::defaultMaximumLineBytes; sent += piece.size()) bytes.feed.push(piece);
  EXPECT_EQ(events.next(), event("a"));
  try {
    (void)events.next();
    FAIL() << "expected ProviderError";
  } catch (const ProviderError& error) {
    EXPECT_EQ(error, ProviderError::invalidResponse("Server-sent event line longer than 16 MiB"));
  }
}

// A type of its own lets the test tell the source's error from a ProviderError made by the parser.
struct ByteSourceFailure : std::runtime_error {
  ByteSourceFailure() : std::runtime_error("connection reset") {}
};

TEST(SSEParserEvents, DeliversEventsInOrderAndThePendingOneAtTheEnd) {
  auto bytes = makeChannel<std::string>();
  Stream<SSEEvent> events = SSEParser::events(std::move(bytes.stream));
  bytes.feed.push("data: a\n");
  // The pieces split the blank line from its block and the word "data" in two. The last event has
  // no line end and arrives only because the feed finishes.
  bytes.feed.push("\nevent: e\ndata: b\n\nda");
  bytes.feed.push("ta: c");
  bytes.feed.finish();
  EXPECT_EQ(events.next(), event("a"));
  EXPECT_EQ(events.next(), event("b", "e"));
  EXPECT_EQ(events.next(), event("c"));
  EXPECT_EQ(events.next(), std::nullopt);
}

TEST(SSEParserEvents, AFailingByteStreamEndsWithItsOwnErrorAfterTheCompleteEvents) {
  auto bytes = makeChannel<std::string>();
  Stream<SSEEvent> events = SSEParser::events(std::move(bytes.stream));
  bytes.feed.push("data: a\n\ndata: pending");
  // A failure is not an end: the complete event is still delivered, but the pending one is dropped
  // and the next read throws the source's error.
  bytes.feed.fail(std::make_exception_ptr(ByteSourceFailure()));
  EXPECT_EQ(events.next(), event("a"));
  EXPECT_THROW((void)events.next(), ByteSourceFailure);
}

TEST(SSEParserEvents, TerminatingTheEventsLetsGoOfTheBytes) {
  auto bytes = makeChannel<std::string>();
  auto terminated = std::make_shared<std::atomic<bool>>(false);
  // Registered before the parser takes the stream, so a termination cannot be missed. Only a
  // reader that gives up sets the flag.
  bytes.feed.onTermination([terminated](ChannelTermination how) {
    if (how == ChannelTermination::cancelled) *terminated = true;
  });
  {
    Stream<SSEEvent> events = SSEParser::events(std::move(bytes.stream));
    bytes.feed.push("data: a\n\n");
    // Reading one event first shows that the parser is at work when the block ends and destroys
    // its stream.
    EXPECT_EQ(events.next(), event("a"));
  }
  // Letting go may happen on another thread, so the flag is polled. After that, push reports with
  // false that nobody reads any more.
  EXPECT_TRUE(eventually([&] { return terminated->load(); }));
  EXPECT_FALSE(bytes.feed.push("data: late\n\n"));
}

}  // namespace
}  // namespace quorvex
