// Decoding of an answer while it streams, in time linear in the answer's length.
//
// The streaming decoder wants, whenever the harvest scanner reports that a finding or the envelope
// closed, what `ReviewJSONEnvelope::decode(ReviewJSONEnvelopeRepair::repair(textSoFar))` gives.
// Repairing and decoding the whole growing text at each report costs time proportional to the text
// each time. This decoder gives the same answer from state kept across chunks: the repair's walk
// advances only over new bytes, each finding object inside the envelope's top-level "findings"
// array is parsed once when it closes, the envelope's members before that array are parsed once when
// the findings array opens, and the members after the array are parsed on their own.
//
// Where the answer leaves that common shape (a container closing before the findings array opens,
// a second "findings" key, a code fence mark inside a fenced answer before its envelope closed, a
// JSON mark glued to a combining character, nesting deeper than 500) it answers by repairing and
// decoding the whole text, which is always exact, only slower.
//
//   ReviewJSONEnvelopeIncrementalDecoder decoder;
//   for (const auto& chunk : stream) {
//     if (!decoder.consume(chunk)) continue;          // the harvest scanner's answer
//     if (const auto& envelope = decoder.envelope()) emitNewFindings(*envelope);
//   }
//
// A plain value owned by one streaming decoder; not thread-safe.
#pragma once

#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelopeHarvestScanner.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class ReviewJSONEnvelopeIncrementalDecoder {
 public:
  ReviewJSONEnvelopeIncrementalDecoder() = default;

  /// Appends the chunk; returns the harvest scanner's answer for it (true when a finding object or
  /// the outermost object closed in it).
  bool consume(std::string_view chunk);
  /// The envelope that repairing and decoding text() gives; nothing when the repair gives nothing or
  /// the repaired text does not decode. The reference stays valid until the next consume or reset.
  [[nodiscard]] const std::optional<ReviewJSONEnvelope>& envelope();
  /// Everything consumed so far.
  [[nodiscard]] const std::string& text() const noexcept { return buffer_; }
  /// Back to the initial state.
  void reset();

 private:
  enum class Phase { leading, fenceOpening, infoString, seekingBrace, walking, complete, irregular };
  enum class ArrayPhase { none, inside, after };
  enum class Element { expectValueOrClose, expectValue, inContainer, inString, inScalar, expectCommaOrClose, broken };

  void advance();
  bool judge(std::size_t offset);
  [[nodiscard]] bool judgmentIsFinal(std::size_t offset) const;
  void trackBacktick(std::size_t offset);
  void walkByte(std::size_t offset, std::size_t next);
  void onStringStart(std::size_t offset);
  void onStringEnd(std::size_t offset);
  void onOpen(char bracket, std::size_t offset);
  void onClosed(std::size_t offset);
  void onOtherByte(char byte, std::size_t offset);
  void elementEnded(std::size_t begin, std::size_t end);
  void elementFailed(std::size_t offset);
  const std::optional<ReviewJSONEnvelope>& exact();
  /// The title, summary and readiness as the members after the findings array leave them.
  struct LaterMembers {
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::optional<std::string> readiness;
  };
  enum class Later { decodeWhole, fails, decoded };
  Later membersAfterFindings(std::size_t end, std::string_view closers, LaterMembers& members);

  std::string buffer_;
  ReviewJSONEnvelopeHarvestScanner scanner_;
  std::size_t position_ = 0;
  Phase phase_ = Phase::leading;
  bool fenced_ = false;
  int backticks_ = 0;
  std::vector<std::size_t> provisional_;

  // The repair's walk.
  std::size_t start_ = 0;
  std::string stack_;
  bool inString_ = false;
  bool escaped_ = false;
  std::optional<std::size_t> cut_;
  std::size_t cutDepth_ = 0;
  std::size_t completeEnd_ = 0;

  // Members of the envelope and its findings array.
  bool expectingKey_ = false;
  bool stringIsKey_ = false;
  std::size_t keyStart_ = 0;
  std::string lastKey_;
  ArrayPhase arrayPhase_ = ArrayPhase::none;
  std::size_t arrayOpen_ = 0;
  std::size_t arrayClose_ = 0;
  /// A member after the findings array whose key may be "findings" again: the whole text decides.
  bool laterFindingsKey_ = false;
  Element element_ = Element::expectValueOrClose;
  std::size_t elementStart_ = 0;
  std::optional<std::size_t> failure_;
  std::optional<ReviewJSONEnvelope> fast_;
  bool partialAppended_ = false;

  std::optional<ReviewJSONEnvelope> later_;
  std::optional<ReviewJSONEnvelope> exact_;
  std::size_t exactFor_ = std::string::npos;
  bool completeDecoded_ = false;
  std::optional<ReviewJSONEnvelope> complete_;
};

}  // namespace quorvex
