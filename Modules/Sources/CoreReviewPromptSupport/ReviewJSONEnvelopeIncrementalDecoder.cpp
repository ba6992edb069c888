/*
 * Decodes a streamed answer as it grows without parsing the whole buffer again for each chunk.
 * consume() appends to the buffer and advance() walks the new text through a phase machine:
 * leading space, optional fence, first "{", then the envelope's structure. While the "findings"
 * array is open, each element is decoded once as it ends and collected in fast_; cut_ and failure_
 * record how far a repaired text would reach and where it would stop decoding. envelope() combines
 * these into the current answer, and falls back to exact(), which repairs and decodes the whole
 * buffer, where the shortcut does not apply.
 */
#include "CoreReviewPromptSupport/ReviewJSONEnvelopeIncrementalDecoder.h"

#include "CoreReviewPromptSupport/AnswerScan.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/TextUnits.h"

namespace quorvex {

namespace {

// parseJson refuses documents nested deeper than 512; the pieces parsed here are less deep than the
// whole text, so deep answers take the exact path.
constexpr std::size_t kDeepestFastNesting = 500;

bool isJsonWhitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// envelope() returns a reference, so the empty answer needs an object that outlives the call.
const std::optional<ReviewJSONEnvelope>& noEnvelope() {
  static const std::optional<ReviewJSONEnvelope> none;
  return none;
}

std::optional<RawFinding> decodeFinding(std::string_view json) {
  try {
    return JsonCoding<RawFinding>::decode(parseJson(json), "findings");
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

}  // namespace

bool ReviewJSONEnvelopeIncrementalDecoder::consume(std::string_view chunk) {
  if (chunk.empty()) return false;
  // The last envelope() call may have appended an unfinished finding. It must go before the walk
  // resumes, or the same finding would be in the list twice once its closing "}" is reached.
  if (partialAppended_) {
    fast_->findings->pop_back();
    partialAppended_ = false;
  }
  buffer_.append(chunk);
  const bool harvested = scanner_.consume(chunk);
  // Marks judged at the end of the buffer are judged again now that more follows: a combining mark
  // after a quote glues them, and the walk so far no longer matches the text.
  std::size_t kept = 0;
  // Marks whose judgment is now final are dropped by compacting the list in place. A mark that
  // turned out to be glued makes the phase irregular whatever it was, even complete, since the
  // closing "}" may itself be the mark.
  for (const std::size_t offset : provisional_) {
    if (!textunits::isStandaloneCharacter(buffer_, offset)) {
      phase_ = Phase::irregular;
    } else if (!judgmentIsFinal(offset)) {
      provisional_[kept++] = offset;
    }
  }
  provisional_.resize(kept);
  advance();
  return harvested;
}

void ReviewJSONEnvelopeIncrementalDecoder::reset() { *this = ReviewJSONEnvelopeIncrementalDecoder(); }

// A mark is settled once the scalar after it is known. For a quote followed by the lone byte 0xCC
// the answer is still open: 0x81 may come next and form U+0301, a combining mark that joins the
// quote. Ill-formed bytes count as settled when more text follows them.
bool ReviewJSONEnvelopeIncrementalDecoder::judgmentIsFinal(std::size_t offset) const {
  if (offset + 1 >= buffer_.size()) return false;
  const text::DecodedScalar next = text::decodeScalar(buffer_, offset + 1);
  return next.wellFormed || offset + 1 + next.length < buffer_.size();
}

// The same offset can be listed twice, as when infoString and seekingBrace both judge one "{"; the
// second entry only repeats the check in consume().
bool ReviewJSONEnvelopeIncrementalDecoder::judge(std::size_t offset) {
  const bool standalone = textunits::isStandaloneCharacter(buffer_, offset);
  if (standalone && !judgmentIsFinal(offset)) provisional_.push_back(offset);
  return standalone;
}

void ReviewJSONEnvelopeIncrementalDecoder::trackBacktick(std::size_t offset) {
  if (buffer_[offset] == '`' && judge(offset)) {
    // A fence mark after the opening one truncates the text the repair reads; the exact path
    // handles that.
    if (++backticks_ >= 3) phase_ = Phase::irregular;
  } else {
    backticks_ = 0;
  }
}

// Resumes at position_, so text walked in earlier chunks is not walked again. A phase that changes
// without moving position_ hands the same character to the next phase.
void ReviewJSONEnvelopeIncrementalDecoder::advance() {
  while (position_ < buffer_.size()) {
    switch (phase_) {
      case Phase::leading: {
        const text::DecodedScalar d = text::decodeScalar(buffer_, position_);
        if (!d.wellFormed && position_ + d.length == buffer_.size()) return;  // may be incomplete
        if (d.wellFormed && text::isInTrimSet(d.scalar, text::TrimSet::whitespacesAndNewlines)) {
          position_ += d.length;
          continue;
        }
        phase_ = buffer_[position_] == '`' ? Phase::fenceOpening : Phase::seekingBrace;
        continue;
      }
      case Phase::fenceOpening:
        if (buffer_[position_] == '`' && judge(position_)) {
          ++position_;
          if (++backticks_ == 3) {
            fenced_ = true;
            backticks_ = 0;
            phase_ = Phase::infoString;
          }
          continue;
        }
        // Fewer than three backticks open no fence, so fenced_ stays false and later backticks are
        // not counted.
        backticks_ = 0;
        phase_ = Phase::seekingBrace;
        continue;
      case Phase::infoString: {
        const text::DecodedScalar d = text::decodeScalar(buffer_, position_);
        if (!d.wellFormed && position_ + d.length == buffer_.size()) return;
        // A "{" also ends the info string, so an object directly behind the fence mark, as in
        // ```{"title":"T"}, is not skipped.
        if ((d.wellFormed && text::isInTrimSet(d.scalar, text::TrimSet::whitespacesAndNewlines)) ||
            (buffer_[position_] == '{' && judge(position_))) {
          phase_ = Phase::seekingBrace;
          continue;
        }
        position_ += d.length;
        continue;
      }
      case Phase::seekingBrace: {
        const std::size_t next = textunits::nextScalarOffset(buffer_, position_);
        if (fenced_) trackBacktick(position_);
        if (phase_ == Phase::irregular) return;
        if (buffer_[position_] == '{' && judge(position_)) {
          // position_ stays on the "{", so walking reads it as its first bracket and stack_ is not
          // empty when a closer arrives.
          start_ = position_;
          phase_ = Phase::walking;
          continue;
        }
        position_ = next;
        continue;
      }
      case Phase::walking: {
        const std::size_t next = textunits::nextScalarOffset(buffer_, position_);
        if (fenced_) trackBacktick(position_);
        if (phase_ == Phase::irregular) return;
        walkByte(position_, next);
        position_ = next;
        continue;
      }
      case Phase::complete:
      case Phase::irregular: return;
    }
  }
}

// Tracks strings, escapes and brackets for one scalar starting at offset; next is where the
// following scalar begins. A quote, bracket or backslash that matters here but is joined to a
// neighbouring character ends the walk as irregular.
void ReviewJSONEnvelopeIncrementalDecoder::walkByte(std::size_t offset, std::size_t next) {
  const auto c = static_cast<unsigned char>(buffer_[offset]);
  if (inString_) {
    if (escaped_) {
      escaped_ = false;
      return;
    }
    if (c == '\\' || c == '"') {
      if (!judge(offset)) {
        phase_ = Phase::irregular;
        return;
      }
      if (c == '\\') {
        escaped_ = true;
      } else {
        inString_ = false;
        onStringEnd(offset);
      }
    }
    return;
  }
  switch (c) {
    case '"':
    case '{':
    case '[':
    case '}':
    case ']':
      if (!judge(offset)) {
        phase_ = Phase::irregular;
        return;
      }
      if (c == '"') {
        inString_ = true;
        onStringStart(offset);
      } else if (c == '{' || c == '[') {
        stack_ += static_cast<char>(c);
        if (stack_.size() > kDeepestFastNesting) {
          phase_ = Phase::irregular;
          return;
        }
        onOpen(static_cast<char>(c), offset);
      } else {
        // Pops whichever bracket is on top, without comparing kinds; mismatches are left to the
        // parser, or to onClosed() for the findings array.
        stack_.pop_back();
        if (stack_.empty()) {
          completeEnd_ = next;
          phase_ = Phase::complete;
          return;
        }
        // The cut is just past the latest closer, and cutDepth_ counts the brackets open there.
        // Since then brackets have only been opened, so the first cutDepth_ entries of stack_ are
        // still the ones open at the cut. In {"findings":[{"kind":"a"},{"ki the cut follows the
        // first "}" with depth 2, while the stack is 3 deep.
        cut_ = next;
        cutDepth_ = stack_.size();
        onClosed(offset);
      }
      return;
    default: onOtherByte(static_cast<char>(c), offset); return;
  }
}

void ReviewJSONEnvelopeIncrementalDecoder::onStringStart(std::size_t offset) {
  // Depth 1 is the envelope's own member level. Keys of findings and of other nested objects are
  // not recorded, so lastKey_ always names an envelope member.
  stringIsKey_ = stack_.size() == 1 && expectingKey_;
  if (stringIsKey_) keyStart_ = offset + 1;
  if (arrayPhase_ == ArrayPhase::inside && stack_.size() == 2) {
    if (element_ == Element::expectValueOrClose || element_ == Element::expectValue) {
      elementStart_ = offset;
      element_ = Element::inString;
    } else if (element_ != Element::broken) {
      elementFailed(offset);
    }
  }
}

void ReviewJSONEnvelopeIncrementalDecoder::onStringEnd(std::size_t offset) {
  if (stack_.size() == 1 && stringIsKey_) {
    lastKey_.assign(buffer_, keyStart_, offset - keyStart_);
    // Keys are compared as written; one with an escape might still spell "findings".
    if (arrayPhase_ == ArrayPhase::after && (lastKey_ == "findings" || lastKey_.find('\\') != std::string::npos)) {
      laterFindingsKey_ = true;
    }
    expectingKey_ = false;
    stringIsKey_ = false;
  }
  if (arrayPhase_ == ArrayPhase::inside && stack_.size() == 2 && element_ == Element::inString) {
    // elementEnded() may mark the array broken, and that state must not be overwritten.
    elementEnded(elementStart_, offset + 1);
    if (element_ != Element::broken) element_ = Element::expectCommaOrClose;
  }
}

void ReviewJSONEnvelopeIncrementalDecoder::onOpen(char bracket, std::size_t offset) {
  if (stack_.size() == 1) {
    expectingKey_ = true;
    return;
  }
  if (stack_.size() == 2) {
    if (bracket == '[' && arrayPhase_ == ArrayPhase::none && lastKey_ == "findings") {
      arrayPhase_ = ArrayPhase::inside;
      arrayOpen_ = offset;
      element_ = Element::expectValueOrClose;
      // Every repaired text from here until the array closes is these members, the array and closers.
      std::string members = buffer_.substr(start_, offset - start_);
      members += "[]}";
      fast_ = ReviewJSONEnvelope::decodeIfValid(members);
    }
    return;
  }
  // Depth 3 is where an array element that is itself an object or list begins. Deeper brackets
  // belong to that element and are left to its decoding.
  if (stack_.size() == 3 && arrayPhase_ == ArrayPhase::inside) {
    if (element_ == Element::expectValueOrClose || element_ == Element::expectValue) {
      elementStart_ = offset;
      element_ = Element::inContainer;
    } else if (element_ != Element::broken) {
      elementFailed(offset);
    }
  }
}

// Runs after the pop, so stack_.size() is the depth outside the closed value: 1 when the findings
// array closed, 2 when one of its elements did.
void ReviewJSONEnvelopeIncrementalDecoder::onClosed(std::size_t offset) {
  if (arrayPhase_ != ArrayPhase::inside) return;
  if (stack_.size() == 1) {
    // The findings array itself closed.
    if (element_ == Element::inScalar) {
      elementEnded(elementStart_, offset);
    } else if (element_ == Element::expectValue) {
      elementFailed(offset);  // a trailing comma
    }
    if (buffer_[offset] != ']' && !failure_) failure_ = offset;  // closed by "}": no JSON any more
    arrayPhase_ = ArrayPhase::after;
    arrayClose_ = offset;
    return;
  }
  if (stack_.size() == 2 && element_ == Element::inContainer) {
    elementEnded(elementStart_, offset + 1);
    if (element_ != Element::broken) element_ = Element::expectCommaOrClose;
  }
}

void ReviewJSONEnvelopeIncrementalDecoder::onOtherByte(char byte, std::size_t offset) {
  if (stack_.size() == 1 && byte == ',') expectingKey_ = true;
  if (arrayPhase_ != ArrayPhase::inside || stack_.size() != 2 || element_ == Element::broken) return;
  const auto c = static_cast<unsigned char>(byte);
  if (isJsonWhitespace(c)) {
    if (element_ == Element::inScalar) {
      elementEnded(elementStart_, offset);
      if (element_ != Element::broken) element_ = Element::expectCommaOrClose;
    }
    return;
  }
  if (c == ',') {
    if (element_ == Element::inScalar) elementEnded(elementStart_, offset);
    if (element_ == Element::broken) return;
    // A scalar that decoded is still marked inScalar at this point, so both states mean a finished
    // element before the comma. Two commas in a row, or one right after "[", fail.
    if (element_ == Element::expectCommaOrClose || element_ == Element::inScalar) {
      element_ = Element::expectValue;
    } else {
      elementFailed(offset);
    }
    return;
  }
  if (element_ == Element::expectValueOrClose || element_ == Element::expectValue) {
    elementStart_ = offset;
    element_ = Element::inScalar;
  } else if (element_ != Element::inScalar) {
    elementFailed(offset);
  }
}

// An element is decoded even when fast_ is empty, because its failure must be recorded either way.
void ReviewJSONEnvelopeIncrementalDecoder::elementEnded(std::size_t begin, std::size_t end) {
  std::optional<RawFinding> finding = decodeFinding(std::string_view(buffer_).substr(begin, end - begin));
  if (!finding) {
    elementFailed(begin);
    return;
  }
  if (fast_) fast_->findings->push_back(std::move(*finding));
}

void ReviewJSONEnvelopeIncrementalDecoder::elementFailed(std::size_t offset) {
  // From the moment the repaired text reaches this offset it no longer decodes.
  if (!failure_) failure_ = offset;
  element_ = Element::broken;
}

const std::optional<ReviewJSONEnvelope>& ReviewJSONEnvelopeIncrementalDecoder::exact() {
  // The buffer only grows between resets, so its length is enough to tell whether the cached
  // result is current.
  if (exactFor_ != buffer_.size()) {
    const std::optional<std::string> repaired = ReviewJSONEnvelopeRepair::repair(buffer_);
    exact_ = repaired ? ReviewJSONEnvelope::decodeIfValid(*repaired) : std::nullopt;
    exactFor_ = buffer_.size();
  }
  return exact_;
}

// Decodes the envelope members that follow the findings array without parsing the findings again.
// For {"findings":[…],"title":"T","x":[1] cut after the last "]", it parses
// {"findings":[],"title":"T","x":[1] plus the closer "}". A complete envelope passes no closers,
// since its text up to end already holds the "}".
ReviewJSONEnvelopeIncrementalDecoder::Later ReviewJSONEnvelopeIncrementalDecoder::membersAfterFindings(
    std::size_t end, std::string_view closers, LaterMembers& later) {
  // Duplicate keys: the last one wins, so the members before the array, which decoded on their own,
  // may fail where the whole text does not; and a later "findings" replaces the array.
  if (!fast_ || laterFindingsKey_) return Later::decodeWhole;
  if (failure_ && *failure_ < end) return Later::fails;
  // The members after the array, behind a stand-in for everything up to it.
  std::string members = "{\"findings\":[]";
  members.append(buffer_, arrayClose_ + 1, end - arrayClose_ - 1);
  members += closers;
  try {
    const Json root = parseJson(members);
    const JsonObjectReader r(root);
    // A member found after the array replaces the one decoded before it; without one, the earlier
    // value stands.
    later.title = r.contains("title") ? r.optional<std::string>("title") : fast_->title;
    later.summary = r.contains("summary") ? r.optional<std::string>("summary") : fast_->summary;
    later.readiness = r.contains("readiness") ? r.optional<std::string>("readiness") : fast_->readiness;
    // These values were read without ReviewJSONEnvelope::decode, so the text limits are applied
    // here.
    answerscan::capEnvelopeTexts(later.title, later.summary, later.readiness);
    return Later::decoded;
  } catch (const JsonError&) {
    return Later::fails;
  }
}

// Gives the answer for the text received so far. The reference points into the decoder's own
// state, so what it shows can change with the next consume() or envelope() call.
const std::optional<ReviewJSONEnvelope>& ReviewJSONEnvelopeIncrementalDecoder::envelope() {
  switch (phase_) {
    case Phase::irregular: return exact();
    case Phase::complete:
      // Decoded once, on the first call after the close; this also keeps the moved-out fast_ from
      // being used again.
      if (!completeDecoded_) {
        completeDecoded_ = true;
        LaterMembers later;
        switch (arrayPhase_ == ArrayPhase::after ? membersAfterFindings(completeEnd_, {}, later) : Later::decodeWhole) {
          case Later::decodeWhole:
            complete_ =
                ReviewJSONEnvelope::decodeIfValid(std::string_view(buffer_).substr(start_, completeEnd_ - start_));
            break;
          case Later::fails: complete_.reset(); break;
          case Later::decoded:
            // The findings move over: nothing reads the streaming state after the envelope closed.
            complete_ = std::move(fast_);
            fast_.reset();
            complete_->title = std::move(later.title);
            complete_->summary = std::move(later.summary);
            complete_->readiness = std::move(later.readiness);
            break;
        }
      }
      return complete_;
    case Phase::leading:
    case Phase::fenceOpening:
    case Phase::infoString:
    case Phase::seekingBrace: return noEnvelope();
    case Phase::walking: break;
  }
  // Nothing inside the envelope has closed yet, so there is no point to cut back to.
  if (!cut_) return noEnvelope();
  if (arrayPhase_ == ArrayPhase::after) {
    // When the cut is right behind the array's "]", members begun after it are not part of the
    // repaired text and fast_ already is the answer.
    if (*cut_ != arrayClose_ + 1) {
      // A member after the array closed a value of its own: the repair keeps it.
      std::string closers;
      answerscan::appendClosers(closers, std::string_view(stack_).substr(0, cutDepth_));
      LaterMembers later;
      switch (membersAfterFindings(*cut_, closers, later)) {
        case Later::decodeWhole: return exact();
        case Later::fails: return noEnvelope();
        case Later::decoded:
          // The findings are copied, not moved, because more chunks may follow and later calls
          // still need fast_.
          later_ = ReviewJSONEnvelope{.title = std::move(later.title),
                                      .summary = std::move(later.summary),
                                      .findings = fast_->findings,
                                      .readiness = std::move(later.readiness)};
          return later_;
      }
    }
    if (!fast_ || (failure_ && *failure_ < *cut_)) return noEnvelope();
    if (partialAppended_) {
      fast_->findings->pop_back();
      partialAppended_ = false;
    }
    return fast_;
  }
  // A cut at or before the array's "[" belongs to an earlier member, as in
  // {"x":{},"findings":[{"ki, where the repaired text ends before the array and fast_ would
  // wrongly report an empty list.
  if (arrayPhase_ != ArrayPhase::inside || *cut_ <= arrayOpen_) return exact();
  if (!fast_) return noEnvelope();
  // A failure at or beyond the cut does not count yet, because the repair drops that text. After
  // [{…}, the cut is still behind the finding; a "]" arriving next moves the cut past the failure
  // recorded at that "]".
  if (failure_ && *failure_ < *cut_) return noEnvelope();
  // Calling envelope() twice without new text would otherwise append the partial finding a second
  // time.
  if (partialAppended_) {
    fast_->findings->pop_back();
    partialAppended_ = false;
  }
  if (cutDepth_ >= 3) {
    // The cut lies inside an unfinished finding, after a value nested in it closed: the repair
    // closes that finding too.
    std::string partial = buffer_.substr(elementStart_, *cut_ - elementStart_);
    // The first two stack entries are the envelope and the array, so closers start at index 2.
    // With {"findings":[{"kind":"a","body":"b","x":[1],"ti the cut depth is 3, and
    // {"kind":"a","body":"b","x":[1] gets one "}".
    answerscan::appendClosers(partial, std::string_view(stack_).substr(2, cutDepth_ - 2));
    std::optional<RawFinding> finding = decodeFinding(partial);
    // An unfinished finding that does not decode, for instance because its body has not arrived,
    // fails the whole answer, including the findings already collected.
    if (!finding) return noEnvelope();
    fast_->findings->push_back(std::move(*finding));
    partialAppended_ = true;
  }
  return fast_;
}

}  // namespace quorvex
