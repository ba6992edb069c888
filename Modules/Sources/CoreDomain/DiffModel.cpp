// Equality, hashing, line counts and the JSON form of the diff values.
#include "CoreDomain/DiffModel.h"

#include "PlatformFoundation/ValueHashing.h"

#include <atomic>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

namespace quorvex {

// A reference count followed by the bytes, in one allocation.
struct DiffLineText::Storage {
  std::atomic<std::size_t> references{1};

  static Storage* make(std::string_view bytes) {
    if (bytes.size() > kMaxSize) throw std::length_error("a diff line text is longer than 4 GiB");
    void* memory = ::operator new(sizeof(Storage) + bytes.size());
    auto* storage = new (memory) Storage();
    std::memcpy(storage->bytes(), bytes.data(), bytes.size());
    return storage;
  }
  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
  void retain() noexcept { references.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~Storage();
    ::operator delete(static_cast<void*>(this));
  }
};

DiffLineText::DiffLineText(std::string_view text)
    : storage_(text.empty() ? nullptr : Storage::make(text)), size_(static_cast<std::uint32_t>(text.size())) {}

DiffLineText::DiffLineText(Storage* storage, std::uint32_t offset, std::uint32_t size) noexcept
    : storage_(storage), offset_(offset), size_(size) {
  if (storage_ != nullptr) storage_->retain();
}

DiffLineText::DiffLineText(const DiffLineText& other) noexcept
    : DiffLineText(other.storage_, other.offset_, other.size_) {}

DiffLineText::DiffLineText(DiffLineText&& other) noexcept
    : storage_(std::exchange(other.storage_, nullptr)), offset_(std::exchange(other.offset_, 0)),
      size_(std::exchange(other.size_, 0)) {}

DiffLineText& DiffLineText::operator=(const DiffLineText& other) noexcept {
  if (this != &other) *this = DiffLineText(other);
  return *this;
}

DiffLineText& DiffLineText::operator=(DiffLineText&& other) noexcept {
  if (this == &other) return *this;
  if (storage_ != nullptr) storage_->release();
  storage_ = std::exchange(other.storage_, nullptr);
  offset_ = std::exchange(other.offset_, 0);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

DiffLineText::~DiffLineText() {
  if (storage_ != nullptr) storage_->release();
}

const char* DiffLineText::data() const noexcept { return storage_ != nullptr ? storage_->bytes() + offset_ : ""; }

DiffLineText::SharedBuffer::SharedBuffer(std::string_view bytes) : storage_(Storage::make(bytes)) {}

DiffLineText::SharedBuffer::~SharedBuffer() { storage_->release(); }

DiffLineText DiffLineText::SharedBuffer::text(std::size_t offset, std::size_t size) const noexcept {
  // An empty text keeps no buffer alive.
  if (size == 0) return {};
  return {storage_, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)};
}

std::ostream& operator<<(std::ostream& out, const DiffLineText& text) { return out << text.view(); }

bool operator==(const DiffLine& a, const DiffLine& b) {
  return a.kind == b.kind && a.oldLine == b.oldLine && a.newLine == b.newLine && textEqual(a.text, b.text);
}

std::int64_t Hunk::oldSideLineCount() const noexcept {
  std::int64_t count = 0;
  for (const auto& line : lines) count += line.kind != DiffLine::Kind::added ? 1 : 0;
  return count;
}

std::int64_t Hunk::newSideLineCount() const noexcept {
  std::int64_t count = 0;
  for (const auto& line : lines) count += line.kind != DiffLine::Kind::removed ? 1 : 0;
  return count;
}

bool operator==(const Hunk& a, const Hunk& b) {
  return a.oldStart == b.oldStart && a.newStart == b.newStart && a.lines == b.lines;
}

DiffFile::DiffFile(std::string path, std::optional<std::string> oldPath, std::vector<Hunk> hunks, Status status,
                   bool isBinary)
    : id(path), path(std::move(path)), oldPath(std::move(oldPath)), hunks(std::move(hunks)), status(status),
      isBinary(isBinary) {}

DiffFile::LineCounts DiffFile::lineCounts() const noexcept {
  LineCounts counts;
  for (const auto& hunk : hunks) {
    for (const auto& line : hunk.lines) {
      switch (line.kind) {
        case DiffLine::Kind::added:
          ++counts.added;
          break;
        case DiffLine::Kind::removed:
          ++counts.removed;
          break;
        case DiffLine::Kind::context:
          break;
      }
    }
  }
  return counts;
}

bool operator==(const DiffFile& a, const DiffFile& b) {
  const bool oldPathsEqual =
      a.oldPath.has_value() == b.oldPath.has_value() && (!a.oldPath || textEqual(*a.oldPath, *b.oldPath));
  return a.status == b.status && a.isBinary == b.isBinary && oldPathsEqual && textEqual(a.id, b.id) &&
         textEqual(a.path, b.path) && a.hunks == b.hunks;
}

DiffPathSet Diff::filePaths() const {
  DiffPathSet paths;
  paths.reserve(files.size());
  for (const auto& file : files) paths.insert(file.path);
  return paths;
}

bool operator==(const Diff& a, const Diff& b) { return a.files == b.files; }

std::size_t hashValue(const DiffLine& line) {
  return Hasher().add(enumName(line.kind)).addText(line.text).add(line.oldLine.asOptional()).add(line.newLine.asOptional()).finish();
}

std::size_t hashValue(const Hunk& hunk) {
  std::size_t seed = 0;
  hashCombine(seed, std::hash<std::int64_t>{}(hunk.oldStart));
  hashCombine(seed, std::hash<std::int64_t>{}(hunk.newStart));
  hashCombine(seed, hunk.lines.size());
  for (const auto& line : hunk.lines) hashCombine(seed, hashValue(line));
  return seed;
}

std::size_t hashValue(const DiffFile& file) {
  std::size_t seed = 0;
  hashCombine(seed, textHash(file.id));
  hashCombine(seed, textHash(file.path));
  hashCombine(seed, file.oldPath ? 1 : 0);
  if (file.oldPath) hashCombine(seed, textHash(*file.oldPath));
  hashCombine(seed, file.hunks.size());
  for (const auto& hunk : file.hunks) hashCombine(seed, hashValue(hunk));
  hashCombine(seed, std::hash<std::string_view>{}(enumName(file.status)));
  hashCombine(seed, file.isBinary ? 1 : 0);
  return seed;
}

std::size_t hashValue(const Diff& diff) {
  std::size_t seed = 0;
  hashCombine(seed, diff.files.size());
  for (const auto& file : diff.files) hashCombine(seed, hashValue(file));
  return seed;
}

DiffLine JsonCoding<DiffLine>::decode(const Json& value, std::string_view path) {
  JsonObjectReader r(value, std::string(path));
  DiffLine line;
  line.kind = r.required<DiffLine::Kind>("kind");
  line.text = r.required<std::string>("text");
  // Decoded as 32-bit numbers, so that one out of the range held fails instead of reading as absent.
  if (auto number = r.optional<std::int32_t>("oldLine")) line.oldLine = *number;
  if (auto number = r.optional<std::int32_t>("newLine")) line.newLine = *number;
  return line;
}

Json JsonCoding<DiffLine>::encode(const DiffLine& line) {
  JsonObjectWriter w;
  w.set("kind", line.kind);
  w.set("text", line.text.str());
  w.setOptional("oldLine", line.oldLine.asOptional());
  w.setOptional("newLine", line.newLine.asOptional());
  return w.take();
}

Hunk JsonCoding<Hunk>::decode(const Json& value, std::string_view path) {
  JsonObjectReader r(value, std::string(path));
  Hunk hunk;
  hunk.oldStart = r.required<std::int64_t>("oldStart");
  hunk.newStart = r.required<std::int64_t>("newStart");
  hunk.lines = r.required<std::vector<DiffLine>>("lines");
  return hunk;
}

Json JsonCoding<Hunk>::encode(const Hunk& hunk) {
  JsonObjectWriter w;
  w.set("oldStart", hunk.oldStart);
  w.set("newStart", hunk.newStart);
  w.set("lines", hunk.lines);
  return w.take();
}

DiffFile JsonCoding<DiffFile>::decode(const Json& value, std::string_view path) {
  JsonObjectReader r(value, std::string(path));
  DiffFile file;
  file.id = r.required<std::string>("id");
  file.path = r.required<std::string>("path");
  file.oldPath = r.optional<std::string>("oldPath");
  file.hunks = r.required<std::vector<Hunk>>("hunks");
  file.status = r.required<DiffFile::Status>("status");
  file.isBinary = r.required<bool>("isBinary");
  return file;
}

Json JsonCoding<DiffFile>::encode(const DiffFile& file) {
  JsonObjectWriter w;
  w.set("id", file.id);
  w.set("path", file.path);
  w.setOptional("oldPath", file.oldPath);
  w.set("hunks", file.hunks);
  w.set("status", file.status);
  w.set("isBinary", file.isBinary);
  return w.take();
}

Diff JsonCoding<Diff>::decode(const Json& value, std::string_view path) {
  JsonObjectReader r(value, std::string(path));
  return Diff(r.required<std::vector<DiffFile>>("files"));
}

Json JsonCoding<Diff>::encode(const Diff& diff) {
  JsonObjectWriter w;
  w.set("files", diff.files);
  return w.take();
}

}  // namespace quorvex
