// The cheap test in front of streamed decoding: fed every chunk of a streamed answer once, it keeps
// just enough JSON structure across chunks to say whether a finding object, or the whole envelope,
// closed in the chunk.
//
// A harvest event happens each time an object closes directly inside an array that is the value of a
// key "findings" (in any object, at any depth) and each time the outermost object closes. The scan
// is over UTF-8 bytes; multi-byte characters only ever pass through as string content, so a chunk
// may end anywhere (inside a key, after a backslash, inside a character) with the same result as one
// chunk. Key bytes are kept raw: a key spelled with escapes never equals "findings".
//
//   ReviewJSONEnvelopeHarvestScanner scanner;
//   if (scanner.consume(chunk)) decodeRepairedBuffer();
//
// Each byte is handled once; storage is kept across strings and resets. A plain value used by one
// task at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

class ReviewJSONEnvelopeHarvestScanner {
 public:
  struct ObjectState {
    /// The next string in this object is a key.
    bool expectingKey = true;
    /// The key whose value is being read.
    std::optional<std::string> pendingKey;
    friend bool operator==(const ObjectState&, const ObjectState&) = default;
  };
  struct ArrayState {
    /// The key under which this array stands in its parent object; none inside an array or at the top.
    std::optional<std::string> key;
    friend bool operator==(const ArrayState&, const ArrayState&) = default;
  };
  /// An open object or array.
  using Container = std::variant<ObjectState, ArrayState>;

  ReviewJSONEnvelopeHarvestScanner() = default;

  /// Reads the chunk's bytes; true when at least one harvest event happened anywhere in it. An empty
  /// chunk changes nothing.
  bool consume(std::string_view chunk);
  /// Back to the initial state, keeping storage.
  void reset();

  [[nodiscard]] const std::vector<Container>& stack() const noexcept { return stack_; }
  [[nodiscard]] bool inString() const noexcept { return inString_; }
  [[nodiscard]] bool escaped() const noexcept { return escaped_; }
  [[nodiscard]] bool capturingKey() const noexcept { return capturingKey_; }
  [[nodiscard]] const std::string& keyBytes() const noexcept { return keyBytes_; }
  [[nodiscard]] bool sawRootObject() const noexcept { return sawRootObject_; }

 private:
  std::vector<Container> stack_;
  bool inString_ = false;
  bool escaped_ = false;
  bool capturingKey_ = false;
  std::string keyBytes_;
  bool sawRootObject_ = false;
};

}  // namespace quorvex
