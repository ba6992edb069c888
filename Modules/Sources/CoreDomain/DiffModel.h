// The in-memory form of one textual comparison between two states of a repository: files, their
// hunks and the hunks' lines.
//
// The Git service fills these values; everything else only reads them. They are plain values, copied
// freely between threads. Equality compares every field (texts by canonical equivalence, as the rest
// of the system compares text) and hashing agrees with it, so equal hunks are interchangeable
// wherever they came from (the intra-line refiner caches by Hunk value).
//
// JSON: each record is an object whose member names are its field names; enumerations are their case
// names; absent optionals are left out. Decoding requires every non-optional member, reads a missing
// or null optional as absent, ignores unknown members and fails (JsonError) on an unknown case name
// and on a line number beyond the 32 bits a DiffLineNumber holds.
//
//   DiffFile file("src/main.cpp", std::nullopt, {hunk}, DiffFile::Status::modified, false);
//   auto [added, removed] = file.lineCounts();
//   Json j = encodeJson(Diff{{file}});
//   Diff back = decodeJson<Diff>(j);
#pragma once

#include "CoreDomain/DiffLineNumber.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Text.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorvex {

struct DiffSnapshot;

/// The immutable text of one DiffLine: a view of bytes that the text itself keeps alive. A text made
/// from a string owns a copy; the texts of the lines the Git service builds share one buffer per file
/// (made with SharedBuffer), so a large diff holds no allocation per line. A shared buffer of 1 KiB or
/// more is held packed (LZ4) when that saves a quarter of it, and unpacked once, on the first read of
/// any of its texts, for as long as it lives: the files of a large diff that nobody reads stay small.
/// Copies share the bytes and may live on any thread; the buffer is freed with its last text.
/// Comparisons with == are bytewise.
class DiffLineText {
  struct Storage;

 public:
  /// The longest text, and the largest SharedBuffer.
  static constexpr std::size_t kMaxSize = UINT32_MAX;

  DiffLineText() noexcept = default;
  /// Copies `text`; throws std::length_error when it is longer than kMaxSize.
  DiffLineText(std::string_view text);  // NOLINT(google-explicit-constructor): a line's text is a string
  DiffLineText(const std::string& text) : DiffLineText(std::string_view(text)) {}  // NOLINT
  DiffLineText(const char* text) : DiffLineText(std::string_view(text)) {}         // NOLINT
  DiffLineText(const DiffLineText& other) noexcept;
  DiffLineText(DiffLineText&& other) noexcept;
  DiffLineText& operator=(const DiffLineText& other) noexcept;
  DiffLineText& operator=(DiffLineText&& other) noexcept;
  ~DiffLineText();

  /// One copy of many texts' bytes, handed out in parts.
  class SharedBuffer {
   public:
    /// Copies `bytes` (at most kMaxSize, else std::length_error).
    explicit SharedBuffer(std::string_view bytes);
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;
    ~SharedBuffer();
    /// The bytes [offset, offset + size) of the buffer, which must lie within it.
    [[nodiscard]] DiffLineText text(std::size_t offset, std::size_t size) const noexcept;

   private:
    friend class DiffLines;
    Storage* storage_;
  };

  [[nodiscard]] std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] std::string str() const { return std::string(view()); }

  [[nodiscard]] const char* data() const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t length() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const char& operator[](std::size_t i) const noexcept { return data()[i]; }
  [[nodiscard]] const char& front() const noexcept { return data()[0]; }
  [[nodiscard]] const char& back() const noexcept { return data()[size_ - 1]; }
  [[nodiscard]] const char* begin() const noexcept { return data(); }
  [[nodiscard]] const char* end() const noexcept { return data() + size_; }
  [[nodiscard]] std::string_view substr(std::size_t pos, std::size_t count = std::string_view::npos) const {
    return view().substr(pos, count);
  }
  [[nodiscard]] std::size_t find(std::string_view what, std::size_t pos = 0) const noexcept {
    return view().find(what, pos);
  }
  [[nodiscard]] std::size_t find(char what, std::size_t pos = 0) const noexcept { return view().find(what, pos); }
  /// True when both texts are parts of one buffer (or both empty): while one of them lives, the bytes
  /// of both stay where they are.
  [[nodiscard]] bool sharesBufferWith(const DiffLineText& other) const noexcept {
    return storageLow_ == other.storageLow_ && storageHigh_ == other.storageHigh_;
  }
  /// True when both texts are known to hold the same bytes without reading them: the same part of one
  /// buffer, or of two packed buffers whose packed bytes are the same. False says nothing.
  [[nodiscard]] bool samePackedBytesAs(const DiffLineText& other) const noexcept;
  /// The bytes its buffer holds in memory now (packed, and once read unpacked too), without reading
  /// it; 0 for an empty text.
  [[nodiscard]] std::size_t bufferMemory() const noexcept;

  friend bool operator==(const DiffLineText& a, const DiffLineText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const DiffLineText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const DiffLineText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const DiffLineText& a, const char* b) noexcept { return a.view() == b; }
  friend std::string operator+(std::string a, const DiffLineText& b) { return std::move(a.append(b.view())); }
  friend std::string operator+(const DiffLineText& a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    return std::move(out.append(a.view()).append(b));
  }

 private:
  friend class DiffLines;
  DiffLineText(Storage* storage, std::uint32_t offset, std::uint32_t size) noexcept;

  [[nodiscard]] Storage* storage() const noexcept {
    return reinterpret_cast<Storage*>(static_cast<std::uintptr_t>(storageLow_) |
                                      (static_cast<std::uintptr_t>(storageHigh_) << 32U));
  }
  void setStorage(Storage* storage) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    storageLow_ = static_cast<std::uint32_t>(address);
    storageHigh_ = static_cast<std::uint16_t>(address >> 32U);
  }

  // The buffer's address in 48 bits (Storage::make refuses one above), so that a DiffLine can keep its
  // kind in the last two bytes.
  std::uint32_t offset_ = 0;
  std::uint32_t size_ = 0;
  std::uint32_t storageLow_ = 0;
  std::uint16_t storageHigh_ = 0;
};

std::ostream& operator<<(std::ostream& out, const DiffLineText& text);

/// One line of a hunk. A large diff holds millions of them, so it is kept to 24 bytes: the kind sits
/// in the text's tail padding.
struct DiffLine {
  enum class Kind : std::uint8_t { context, added, removed };

  /// The content without its line terminator (CR LF, LF or CR); already valid UTF-8.
  [[no_unique_address]] DiffLineText text;
  Kind kind = Kind::context;
  /// 1-based line number in the old file; absent for added lines.
  DiffLineNumber oldLine;
  /// 1-based line number in the new file; absent for removed lines.
  DiffLineNumber newLine;

  DiffLine() = default;
  DiffLine(Kind kind, DiffLineText text, DiffLineNumber oldLine, DiffLineNumber newLine)
      : text(std::move(text)), kind(kind), oldLine(oldLine), newLine(newLine) {}

  /// Texts compare by canonical equivalence.
  friend bool operator==(const DiffLine& a, const DiffLine& b);
};

static_assert(sizeof(DiffLine) == 24);

/// The lines of a hunk, read as a const std::vector<DiffLine>. The Git service hands them over
/// packed (Packer): a few bytes a line (its kind, its text's place in the file's shared buffer, its
/// numbers where they do not follow on), made into DiffLines once, on the first read of any of them,
/// and kept for as long as the packed lines live; copies share both. Counting the kinds needs no
/// unpacking, so the files of a large diff that nobody reads keep their lines as small as their texts.
/// Changing the lines (edit() and the vector's modifiers below) unpacks them into this value alone.
/// Reads may come from any thread; changes need the value to itself, as with a vector.
class DiffLines {
  // What a read needs of the packed lines (the rest is the packing's own, in DiffModel.cpp).
  struct PackedLines {
    std::uint32_t count = 0;
    mutable std::atomic<std::vector<DiffLine>*> unpacked{nullptr};
  };
  struct Packed;

 public:
  using value_type = DiffLine;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const DiffLine&;
  using const_reference = const DiffLine&;
  using pointer = const DiffLine*;
  using const_pointer = const DiffLine*;
  using iterator = const DiffLine*;
  using const_iterator = const DiffLine*;

  DiffLines() noexcept = default;
  DiffLines(std::vector<DiffLine> lines) noexcept : plain_(std::move(lines)) {}  // NOLINT(google-explicit-constructor)
  DiffLines(std::initializer_list<DiffLine> lines) : plain_(lines) {}            // NOLINT(google-explicit-constructor)

  /// Packs lines whose texts are parts of one shared buffer, in order.
  class Packer {
   public:
    explicit Packer(const DiffLineText::SharedBuffer& buffer, std::size_t expectedLines = 0);
    /// A line whose text is the buffer's bytes [offset, offset + size).
    void add(DiffLine::Kind kind, std::size_t offset, std::size_t size, DiffLineNumber oldLine,
             DiffLineNumber newLine);
    [[nodiscard]] DiffLines finish();

   private:
    std::shared_ptr<Packed> packed_;
    std::uint32_t nextOffset_ = 0;
    DiffLineNumber nextOld_;
    DiffLineNumber nextNew_;
  };

  [[nodiscard]] const std::vector<DiffLine>& view() const {
    if (!packed_) return plain_;
    if (const auto* lines = packed_->unpacked.load(std::memory_order_acquire)) return *lines;
    return unpack();
  }
  operator const std::vector<DiffLine>&() const { return view(); }  // NOLINT(google-explicit-constructor)

  [[nodiscard]] std::size_t size() const noexcept { return packed_ ? packed_->count : plain_.size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const DiffLine* data() const { return view().data(); }
  [[nodiscard]] const DiffLine* begin() const { return data(); }
  [[nodiscard]] const DiffLine* end() const { return data() + size(); }
  [[nodiscard]] const DiffLine* cbegin() const { return begin(); }
  [[nodiscard]] const DiffLine* cend() const { return end(); }
  [[nodiscard]] const DiffLine& operator[](std::size_t i) const { return view()[i]; }
  [[nodiscard]] const DiffLine& at(std::size_t i) const { return view().at(i); }
  [[nodiscard]] const DiffLine& front() const { return view().front(); }
  [[nodiscard]] const DiffLine& back() const { return view().back(); }

  /// Lines of each kind, counted without unpacking.
  [[nodiscard]] std::size_t count(DiffLine::Kind kind) const noexcept;
  /// True while the lines are held packed (unpacked or not).
  [[nodiscard]] bool isPacked() const noexcept { return packed_ != nullptr; }
  /// The bytes the lines hold in memory now: packed, and once read unpacked too (their texts' buffers
  /// not counted).
  [[nodiscard]] std::size_t memory() const noexcept;

  /// The lines to change, unpacked into this value alone.
  std::vector<DiffLine>& edit();
  void push_back(DiffLine line) { edit().push_back(std::move(line)); }
  template <typename... Args>
  DiffLine& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void reserve(std::size_t count) { edit().reserve(count); }
  void clear() noexcept {
    plain_.clear();
    packed_.reset();
  }

  /// Texts compare by canonical equivalence, as DiffLine does.
  friend bool operator==(const DiffLines& a, const DiffLines& b);
  friend bool operator==(const DiffLines& a, const std::vector<DiffLine>& b) { return a.view() == b; }

 private:
  const std::vector<DiffLine>& unpack() const;

  std::vector<DiffLine> plain_;
  // A Packed.
  std::shared_ptr<const PackedLines> packed_;
};

/// One changed region of a file. Line counts are derived from the lines, never stored.
struct Hunk {
  /// First line of the region in the old file (1-based; 0 when the old side is empty).
  std::int64_t oldStart = 0;
  /// The same for the new file.
  std::int64_t newStart = 0;
  DiffLines lines;

  Hunk() = default;
  Hunk(std::int64_t oldStart, std::int64_t newStart, DiffLines lines)
      : oldStart(oldStart), newStart(newStart), lines(std::move(lines)) {}

  /// Lines whose kind is not added: the hunk's length on the old side.
  [[nodiscard]] std::int64_t oldSideLineCount() const noexcept;
  /// Lines whose kind is not removed: the hunk's length on the new side.
  [[nodiscard]] std::int64_t newSideLineCount() const noexcept;

  friend bool operator==(const Hunk& a, const Hunk& b);
};

/// One changed file.
struct DiffFile {
  enum class Status { added, modified, removed, renamed };

  /// Added and removed lines over all hunks; context lines count for neither.
  struct LineCounts {
    std::int64_t added = 0;
    std::int64_t removed = 0;
    friend bool operator==(const LineCounts&, const LineCounts&) = default;
  };

  /// Identity in lists and selections; equal to `path` in every file the system builds (only decoded
  /// JSON can differ).
  std::string id;
  /// Repository-relative path after the change; for a removed file, the path it had.
  std::string path;
  /// Former path; present only for a renamed (or copied) file whose former path differs.
  std::optional<std::string> oldPath;
  /// Changed regions in file order; empty for a binary file or a mode-only change.
  std::vector<Hunk> hunks;
  Status status = Status::modified;
  /// True when Git treats the content as binary; such a file carries no lines.
  bool isBinary = false;

  DiffFile() = default;
  /// Sets `id` to `path`.
  DiffFile(std::string path, std::optional<std::string> oldPath, std::vector<Hunk> hunks, Status status,
           bool isBinary);

  [[nodiscard]] LineCounts lineCounts() const noexcept;

  friend bool operator==(const DiffFile& a, const DiffFile& b);
};

/// Paths compared by canonical equivalence, as the rest of the system compares text.
using DiffPathSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

/// The whole comparison: the changed files in the order the Git service produced them, one per path.
struct Diff {
  std::vector<DiffFile> files;

  Diff() = default;
  explicit Diff(std::vector<DiffFile> files) : files(std::move(files)) {}
  /// Rebuilds the diff a stored snapshot was made from (former paths are not kept). Defined with
  /// DiffSnapshot, in DiffSnapshot.cpp.
  explicit Diff(const DiffSnapshot& snapshot);

  /// The `path` of every file; former paths are not included.
  [[nodiscard]] DiffPathSet filePaths() const;

  friend bool operator==(const Diff& a, const Diff& b);
};

/// Hash values agree with operator== (texts hashed through their canonical form). They are never
/// stored or sent.
[[nodiscard]] std::size_t hashValue(const DiffLine& line);
[[nodiscard]] std::size_t hashValue(const Hunk& hunk);
[[nodiscard]] std::size_t hashValue(const DiffFile& file);
[[nodiscard]] std::size_t hashValue(const Diff& diff);

template <>
struct JsonEnumNames<DiffLine::Kind> {
  static constexpr std::array names{"context", "added", "removed"};
};

template <>
struct JsonEnumNames<DiffFile::Status> {
  static constexpr std::array names{"added", "modified", "removed", "renamed"};
};

template <>
struct JsonCoding<DiffLine> {
  static DiffLine decode(const Json& value, std::string_view path);
  static Json encode(const DiffLine& line);
};

template <>
struct JsonCoding<Hunk> {
  static Hunk decode(const Json& value, std::string_view path);
  static Json encode(const Hunk& hunk);
};

template <>
struct JsonCoding<DiffFile> {
  static DiffFile decode(const Json& value, std::string_view path);
  static Json encode(const DiffFile& file);
};

template <>
struct JsonCoding<Diff> {
  static Diff decode(const Json& value, std::string_view path);
  static Json encode(const Diff& diff);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::DiffLine> {
  std::size_t operator()(const quorvex::DiffLine& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::Hunk> {
  std::size_t operator()(const quorvex::Hunk& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::DiffFile> {
  std::size_t operator()(const quorvex::DiffFile& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::Diff> {
  std::size_t operator()(const quorvex::Diff& v) const { return quorvex::hashValue(v); }
};
