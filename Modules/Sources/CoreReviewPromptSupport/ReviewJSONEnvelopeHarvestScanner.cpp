/*
 * Follows JSON nesting with a stack of open objects and arrays, so a chunk can be tested for
 * closed findings without parsing it. A string read where an object expects a key becomes that
 * object's pending key, an opening "[" takes the key over, and a closing "}" looks at the
 * container below it to see whether that is such an array. String bytes are handled before the
 * switch, so brackets inside strings never touch the stack.
 */
#include "CoreReviewPromptSupport/ReviewJSONEnvelopeHarvestScanner.h"

#include "PlatformFoundation/Text.h"

namespace quorvex {

bool ReviewJSONEnvelopeHarvestScanner::consume(std::string_view chunk) {
  bool harvested = false;
  for (const char byte : chunk) {
    if (inString_) {
      if (escaped_) {
        if (capturingKey_) keyBytes_ += byte;
        escaped_ = false;
      } else if (byte == '"') {
        inString_ = false;
        if (capturingKey_) {
          if (!stack_.empty()) {
            if (auto* object = std::get_if<ObjectState>(&stack_.back())) {
              object->pendingKey = text::decodeUTF8Lossy(keyBytes_);
              object->expectingKey = false;
            }
          }
          capturingKey_ = false;
        }
      } else if (byte == '\\') {
        if (capturingKey_) keyBytes_ += '\\';
        escaped_ = true;
      } else if (capturingKey_) {
        keyBytes_ += byte;
      }
      continue;
    }
    switch (byte) {
      case '"': {
        inString_ = true;
        escaped_ = false;
        const auto* object = stack_.empty() ? nullptr : std::get_if<ObjectState>(&stack_.back());
        // Value strings are not captured: expectingKey went false when the key ended and turns
        // true again at the next comma.
        capturingKey_ = object != nullptr && object->expectingKey;
        keyBytes_.clear();
        break;
      }
      case ',':
        if (!stack_.empty()) {
          if (auto* object = std::get_if<ObjectState>(&stack_.back())) {
            object->expectingKey = true;
            object->pendingKey.reset();
          }
        }
        break;
      case '[': {
        ArrayState array;
        if (!stack_.empty()) {
          if (auto* object = std::get_if<ObjectState>(&stack_.back())) {
            array.key = std::move(object->pendingKey);
            object->pendingKey.reset();
            object->expectingKey = false;
          }
        }
        stack_.emplace_back(std::move(array));
        break;
      }
      case ']':
        if (!stack_.empty()) stack_.pop_back();
        break;
      case '{':
        sawRootObject_ = true;
        stack_.emplace_back(ObjectState{});
        break;
      case '}': {
        if (stack_.empty()) break;
        bool parentIsFindings = false;
        // The parent must be read before the pop. In {"findings":[{}]} the inner "}" sees three
        // containers, with the array at index 1 under "findings"; the outer "}" sees one and
        // harvests because it empties the stack.
        if (stack_.size() >= 2) {
          const auto* parent = std::get_if<ArrayState>(&stack_[stack_.size() - 2]);
          parentIsFindings = parent != nullptr && parent->key && *parent->key == "findings";
        }
        stack_.pop_back();
        if (parentIsFindings || (sawRootObject_ && stack_.empty())) harvested = true;
        break;
      }
      default: break;
    }
  }
  return harvested;
}

void ReviewJSONEnvelopeHarvestScanner::reset() {
  stack_.clear();
  keyBytes_.clear();
  inString_ = false;
  escaped_ = false;
  capturingKey_ = false;
  sawRootObject_ = false;
}

}  // namespace quorvex
