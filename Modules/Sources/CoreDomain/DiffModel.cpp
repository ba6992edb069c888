// Equality, hashing, line counts and the JSON form of the diff values.
#include "CoreDomain/DiffModel.h"

#include "PlatformFoundation/ValueHashing.h"

#include <lz4.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <cstring>
#include <exception>
#include <new>
#include <ostream>
#include <stdexcept>

namespace quorvex {

namespace {

// A shared buffer at least this large is kept packed when that saves a quarter of it: the texts of a
// large diff's files are mostly never read (only the files shown are), so they stay packed.
constexpr std::size_t kPackedMinimum = 1024;

// The last two packed buffers found bytewise equal or not, by serial number: the lines of two equal
// files are compared one after another, so one comparison of their packed bytes answers for all.
struct PackedComparison {
  // Serials are handed out from 1 up, so these zeros match no buffer and a thread's first question
  // is answered by a real comparison.
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  bool equal = false;
};
// One per thread, so it is read and replaced without a lock.
thread_local PackedComparison lastPackedComparison;

// A serial rather than an address names a buffer in lastPackedComparison: an address can be handed
// out again after a free, and an old answer would then be given for other bytes.
std::atomic<std::uint64_t> nextStorageSerial{1};

}  // namespace

// A reference count and the bytes in one allocation. A packed buffer holds LZ4 bytes instead and
// unpacks them into a second allocation on first read, kept until the buffer is freed.
struct DiffLineText::Storage {
  // Starts at 1 for whoever called make(). The string constructor of DiffLineText and SharedBuffer
  // take over that reference without calling retain().
  std::atomic<std::size_t> references{1};
  std::uint64_t serial = 0;
  // The unpacked size, also when the bytes are packed; the offsets of texts count in these bytes.
  std::uint32_t size = 0;
  // 0 when the bytes are held as they are.
  std::uint32_t packedSize = 0;
  // Null until the first read of a packed buffer, then set once and never changed, so pointers
  // into it hold until release() frees the buffer.
  std::atomic<char*> unpacked{nullptr};

  static Storage* make(std::string_view bytes, bool mayPack) {
    if (bytes.size() > kMaxSize) throw std::length_error("a diff line text is longer than 4 GiB");
    std::string packed;
    if (mayPack && bytes.size() >= kPackedMinimum && bytes.size() <= static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
      // LZ4's bound for the worst case, so that compression cannot fail for want of room.
      packed.resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(bytes.size()))));
      const int written = LZ4_compress_default(bytes.data(), packed.data(), static_cast<int>(bytes.size()),
                                               static_cast<int>(packed.size()));
      // Keeps the packed form only up to three quarters of the size: 4096 bytes give a limit of
      // 3072, so 3072 packed bytes are kept, while 3073 empty the string and the buffer is held as
      // it is.
      packed.resize(written > 0 && static_cast<std::size_t>(written) <= bytes.size() / 4 * 3
                        ? static_cast<std::size_t>(written)
                        : 0);
    }
    const std::string_view held = packed.empty() ? bytes : std::string_view(packed);
    // Header and bytes share this block, which is why release() calls the destructor and frees the
    // memory as two steps.
    void* memory = ::operator new(sizeof(Storage) + held.size());
    // A text keeps the address in 48 bits; Linux hands out none above unless asked to.
    if ((reinterpret_cast<std::uintptr_t>(memory) >> 48U) != 0) {
      ::operator delete(memory);
      throw std::bad_alloc();
    }
    auto* storage = new (memory) Storage();
    // Relaxed order is enough, as the serials need only be distinct.
    storage->serial = nextStorageSerial.fetch_add(1, std::memory_order_relaxed);
    storage->size = static_cast<std::uint32_t>(bytes.size());
    storage->packedSize = static_cast<std::uint32_t>(packed.size());
    std::memcpy(storage->held(), held.data(), held.size());
    return storage;
  }
  char* held() noexcept { return reinterpret_cast<char*>(this + 1); }
  // The acquire load pairs with the exchange in unpack(): a thread that sees the pointer also sees
  // the bytes written behind it.
  const char* bytes() noexcept {
    if (packedSize == 0) return held();
    if (char* bytes = unpacked.load(std::memory_order_acquire)) return bytes;
    return unpack();
  }
  const char* unpack() noexcept {
    auto* bytes = new char[size];
    const int read = LZ4_decompress_safe(held(), bytes, static_cast<int>(packedSize), static_cast<int>(size));
    if (read != static_cast<int>(size)) std::terminate();  // the bytes were packed by make()
    // The exchange succeeds only while the pointer is still null. On failure it puts the winning
    // thread's pointer here, which is what the loser returns after freeing its own copy.
    char* expected = nullptr;
    // Another thread may have unpacked meanwhile: its copy is the one every text reads.
    if (!unpacked.compare_exchange_strong(expected, bytes, std::memory_order_acq_rel)) {
      delete[] bytes;
      return expected;
    }
    return bytes;
  }
  // True when both are packed and their packed bytes are the same, so are their unpacked bytes.
  static bool samePackedBytes(Storage& a, Storage& b) noexcept {
    // A buffer held as it is has a packedSize of 0 and is not compared here, so false can also
    // mean that nothing is known.
    if (a.packedSize == 0 || b.packedSize == 0 || a.size != b.size || a.packedSize != b.packedSize) return false;
    PackedComparison& last = lastPackedComparison;
    // The pair is matched in either order, so a == b and b == a share one answer.
    if ((last.a == a.serial && last.b == b.serial) || (last.a == b.serial && last.b == a.serial)) return last.equal;
    // Compares the whole buffers, not one line's part. When 10,000 lines of the same two files are
    // compared in a row, this runs for the first and the other 9,999 take the remembered answer.
    last = PackedComparison{a.serial, b.serial, std::memcmp(a.held(), b.held(), a.packedSize) == 0};
    return last.equal;
  }
  // Relaxed order is enough because the caller already holds a reference, so the count cannot
  // reach 0 meanwhile.
  void retain() noexcept { references.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire and release order makes other threads' use of the buffer end before it is freed.
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Null when the buffer was never unpacked, and delete[] then does nothing.
    delete[] unpacked.load(std::memory_order_acquire);
    this->~Storage();
    ::operator delete(static_cast<void*>(this));
  }
};

// An empty text has no storage at all, and the storage pointer must be tested for null wherever it
// is used. A text beyond kMaxSize makes make() throw, so no object with a cut size comes to exist.
DiffLineText::DiffLineText(std::string_view text) : size_(static_cast<std::uint32_t>(text.size())) {
  if (!text.empty()) setStorage(Storage::make(text, false));
}

// Adds a reference of its own, unlike setStorage(), which only writes the address.
DiffLineText::DiffLineText(Storage* storage, std::uint32_t offset, std::uint32_t size) noexcept
    : offset_(offset), size_(size) {
  setStorage(storage);
  if (storage != nullptr) storage->retain();
}

DiffLineText::DiffLineText(const DiffLineText& other) noexcept
    : DiffLineText(other.storage(), other.offset_, other.size_) {}

// The source is left as an empty text without storage, so its destructor releases nothing and the
// count stays as it was.
DiffLineText::DiffLineText(DiffLineText&& other) noexcept
    : offset_(std::exchange(other.offset_, 0)), size_(std::exchange(other.size_, 0)),
      storageLow_(std::exchange(other.storageLow_, 0)), storageHigh_(std::exchange(other.storageHigh_, 0)) {}

DiffLineText& DiffLineText::operator=(const DiffLineText& other) noexcept {
  // The temporary copy takes the new reference and is then moved in, which leaves releasing the
  // old buffer to the move assignment.
  if (this != &other) *this = DiffLineText(other);
  return *this;
}

DiffLineText& DiffLineText::operator=(DiffLineText&& other) noexcept {
  // Without this test a self-move would release the reference and still keep the address.
  if (this == &other) return *this;
  if (Storage* storage = this->storage()) storage->release();
  offset_ = std::exchange(other.offset_, 0);
  size_ = std::exchange(other.size_, 0);
  storageLow_ = std::exchange(other.storageLow_, 0);
  storageHigh_ = std::exchange(other.storageHigh_, 0);
  return *this;
}

DiffLineText::~DiffLineText() {
  if (Storage* storage = this->storage()) storage->release();
}

const char* DiffLineText::data() const noexcept {
  Storage* storage = this->storage();
  // The first read of one text unpacks the whole buffer, for all texts that share it. An empty
  // text yields a valid pointer to an empty string, not null.
  return storage != nullptr ? storage->bytes() + offset_ : "";
}

DiffLineText::SharedBuffer::SharedBuffer(std::string_view bytes) : storage_(Storage::make(bytes, true)) {}

// Gives up only the reference from make(); texts handed out earlier hold their own and stay
// readable.
DiffLineText::SharedBuffer::~SharedBuffer() { storage_->release(); }

DiffLineText DiffLineText::SharedBuffer::text(std::size_t offset, std::size_t size) const noexcept {
  // An empty text keeps no buffer alive.
  if (size == 0) return {};
  return {storage_, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)};
}

std::ostream& operator<<(std::ostream& out, const DiffLineText& text) { return out << text.view(); }

// Describes the whole buffer, not this text's part of it, so adding it up over texts that share a
// buffer counts that buffer repeatedly.
std::size_t DiffLineText::bufferMemory() const noexcept {
  Storage* storage = this->storage();
  if (storage == nullptr) return 0;
  if (storage->packedSize == 0) return storage->size;
  // A buffer of 4096 bytes packed into 1000 reports 1000 before its first read and 5096 after it.
  return storage->packedSize + (storage->unpacked.load(std::memory_order_acquire) != nullptr ? storage->size : 0);
}

// Within one buffer the same offset and size suffice, packed or not. Two empty texts without
// storage give false, and the caller then compares them as text.
bool DiffLineText::samePackedBytesAs(const DiffLineText& other) const noexcept {
  Storage* storage = this->storage();
  Storage* otherStorage = other.storage();
  return storage != nullptr && otherStorage != nullptr && offset_ == other.offset_ && size_ == other.size_ &&
         (storage == otherStorage || Storage::samePackedBytes(*storage, *otherStorage));
}

// Numbers and kind are tested first, as they need no text. A false from samePackedBytesAs() proves
// nothing, so textEqual() must still decide.
bool operator==(const DiffLine& a, const DiffLine& b) {
  // Equal files of two loads have equal packed buffers: their lines compare without being unpacked.
  return a.kind == b.kind && a.oldLine == b.oldLine && a.newLine == b.newLine &&
         (a.text.samePackedBytesAs(b.text) || textEqual(a.text, b.text));
}

namespace {

// A packed line is a byte of flags, then what does not follow on from the line before as LEB128
// numbers: its old number, its new number (each as the 32 bits DiffLineNumber holds), its text's
// offset in the buffer; then its text's size.
constexpr std::uint8_t kKindMask = 0x03;
// A set flag means the value is left out of the record and worked out by the reader. An added line
// with all three flags set and 40 bytes of text takes two bytes: 0x1D, then 0x28 for the size.
constexpr std::uint8_t kOldFollows = 0x04;
constexpr std::uint8_t kNewFollows = 0x08;
constexpr std::uint8_t kOffsetFollows = 0x10;

// Writes seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes
// 0xAC 0x02. A 32-bit value takes at most five bytes.
void appendNumber(std::string& out, std::uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7FU) | 0x80U));
    value >>= 7U;
  }
  out.push_back(static_cast<char>(value));
}

// Moves `at` past the number, ready for the next field. It finds the end by the clear top bit
// alone, so `at` must stand at the start of a number written by appendNumber().
std::uint32_t readNumber(const char*& at) noexcept {
  std::uint32_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(*at++);
    value |= static_cast<std::uint32_t>(byte & 0x7FU) << shift;
    if ((byte & 0x80U) == 0) return value;
  }
}

// The 32 bits a line number is held in, absent included.
std::uint32_t numberBits(DiffLineNumber number) noexcept {
  // The smallest 32-bit number stands for absent.
  return static_cast<std::uint32_t>(number ? static_cast<std::int32_t>(*number) : std::numeric_limits<std::int32_t>::min());
}

DiffLineNumber numberFromBits(std::uint32_t bits) noexcept {
  const auto value = static_cast<std::int32_t>(bits);
  if (value == std::numeric_limits<std::int32_t>::min()) return {};
  return DiffLineNumber(static_cast<std::int64_t>(value));
}

// The number a line of `kind` has when it follows on from the side's last number.
DiffLineNumber following(DiffLineNumber next, bool onSide) noexcept { return onSide ? next : DiffLineNumber(); }

}  // namespace

// Every DiffLines with a packed_ got it from Packer::finish(), so the object behind it is a Packed
// and the static_casts from PackedLines below hold.
struct DiffLines::Packed : PackedLines {
  // The whole buffer the texts are parts of.
  DiffLineText buffer;
  // Records vary in length and lean on the ones before them, so they can be read only from the
  // first on.
  std::string records;
  // Lines of each kind, indexed by the value of DiffLine::Kind; a new kind needs a larger array
  // and a look at kKindMask.
  std::array<std::uint32_t, 3> kinds{};

  Packed() = default;
  // This object owns the unpacked lines, and a copy would free them twice; copies of DiffLines
  // share it through the shared_ptr instead.
  Packed(const Packed&) = delete;
  Packed& operator=(const Packed&) = delete;
  ~Packed() { delete unpacked.load(std::memory_order_acquire); }

  const std::vector<DiffLine>& unpack() const {
    auto lines = std::make_unique<std::vector<DiffLine>>();
    lines->reserve(count);
    // Each text made below takes its own reference to this buffer. Their bytes are not read here,
    // so a packed buffer stays packed.
    DiffLineText::Storage* storage = buffer.storage();
    const char* at = records.data();
    std::uint32_t nextOffset = 0;
    DiffLineNumber nextOld;
    DiffLineNumber nextNew;
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto flags = static_cast<std::uint8_t>(*at++);
      const auto kind = static_cast<DiffLine::Kind>(flags & kKindMask);
      // The fields must be read in the order Packer::add() writes them: old number, new number,
      // offset, size. A change to one side needs the same change to the other.
      const DiffLineNumber oldLine = (flags & kOldFollows) != 0 ? following(nextOld, kind != DiffLine::Kind::added)
                                                                 : numberFromBits(readNumber(at));
      const DiffLineNumber newLine = (flags & kNewFollows) != 0 ? following(nextNew, kind != DiffLine::Kind::removed)
                                                                 : numberFromBits(readNumber(at));
      const std::uint32_t offset = (flags & kOffsetFollows) != 0 ? nextOffset : readNumber(at);
      const std::uint32_t size = readNumber(at);
      // An empty line gets a text without a buffer, as SharedBuffer::text() gives.
      lines->emplace_back(kind, size == 0 ? DiffLineText() : DiffLineText(storage, offset, size), oldLine, newLine);
      nextOffset = offset + size;
      if (oldLine) nextOld = *oldLine + 1;
      if (newLine) nextNew = *newLine + 1;
    }
    // If the exchange fails, the unique_ptr frees this thread's lines on return.
    std::vector<DiffLine>* expected = nullptr;
    // Another thread may have unpacked meanwhile: its lines are the ones every reader sees.
    if (!unpacked.compare_exchange_strong(expected, lines.get(), std::memory_order_acq_rel)) return *expected;
    // Ownership passes to `unpacked`, which the destructor deletes.
    return *lines.release();
  }
};

DiffLines::Packer::Packer(const DiffLineText::SharedBuffer& buffer, std::size_t expectedLines)
    : packed_(std::make_shared<Packed>()) {
  DiffLineText::Storage* storage = buffer.storage_;
  // A text over the whole buffer holds a reference, so the SharedBuffer may be destroyed before
  // the packed lines are read.
  packed_->buffer = DiffLineText(storage, 0, storage->size);
  packed_->records.reserve(expectedLines * 3);
}

void DiffLines::Packer::add(DiffLine::Kind kind, std::size_t offset, std::size_t size, DiffLineNumber oldLine,
                            DiffLineNumber newLine) {
  Packed& packed = *packed_;
  const std::size_t flagsAt = packed.records.size();
  std::uint8_t flags = static_cast<std::uint8_t>(kind);
  // Holds the place of the flags, which are known only after the numbers behind them have been
  // written.
  packed.records.push_back(0);
  if (oldLine == following(nextOld_, kind != DiffLine::Kind::added)) {
    flags |= kOldFollows;
  } else {
    appendNumber(packed.records, numberBits(oldLine));
  }
  if (newLine == following(nextNew_, kind != DiffLine::Kind::removed)) {
    flags |= kNewFollows;
  } else {
    appendNumber(packed.records, numberBits(newLine));
  }
  if (offset == nextOffset_) {
    flags |= kOffsetFollows;
  } else {
    appendNumber(packed.records, static_cast<std::uint32_t>(offset));
  }
  appendNumber(packed.records, static_cast<std::uint32_t>(size));
  // Set by index, as appending may have moved the string's bytes.
  packed.records[flagsAt] = static_cast<char>(flags);
  nextOffset_ = static_cast<std::uint32_t>(offset + size);
  if (oldLine) nextOld_ = *oldLine + 1;
  if (newLine) nextNew_ = *newLine + 1;
  ++packed.count;
  ++packed.kinds[static_cast<std::size_t>(kind)];
}

// Hands the packed lines over, so a packer that had lines is empty afterwards and takes no more.
// Without lines the result is an ordinary empty DiffLines, not a packed one.
DiffLines DiffLines::Packer::finish() {
  DiffLines lines;
  if (packed_->count == 0) return lines;
  // The records live as long as the lines do, so spare room from the estimate in the constructor
  // is given back.
  packed_->records.shrink_to_fit();
  lines.packed_ = std::move(packed_);
  return lines;
}

const std::vector<DiffLine>& DiffLines::unpack() const { return static_cast<const Packed&>(*packed_).unpack(); }

std::size_t DiffLines::count(DiffLine::Kind kind) const noexcept {
  if (packed_) return static_cast<const Packed&>(*packed_).kinds[static_cast<std::size_t>(kind)];
  return static_cast<std::size_t>(
      std::count_if(plain_.begin(), plain_.end(), [kind](const DiffLine& line) { return line.kind == kind; }));
}

// Measures capacity rather than size, since reserved room is held too.
std::size_t DiffLines::memory() const noexcept {
  if (!packed_) return plain_.capacity() * sizeof(DiffLine);
  const auto& packed = static_cast<const Packed&>(*packed_);
  const auto* unpacked = packed.unpacked.load(std::memory_order_acquire);
  return sizeof(Packed) + packed.records.capacity() + (unpacked != nullptr ? unpacked->capacity() * sizeof(DiffLine) : 0);
}

std::vector<DiffLine>& DiffLines::edit() {
  if (packed_) {
    // view() refers to lines that packed_ owns, so they are copied before packed_ is reset. Other
    // copies of this value keep the packed lines unchanged.
    plain_ = view();
    packed_.reset();
  }
  return plain_;
}

// The packed forms can only prove equality. Equal lines may lie at other offsets in their buffers
// and so pack differently, which is why any mismatch goes on to compare the lines themselves.
bool operator==(const DiffLines& a, const DiffLines& b) {
  if (a.packed_ && b.packed_) {
    if (a.packed_ == b.packed_) return true;
    // Equal files of two loads pack alike into equal buffers: they compare without being unpacked.
    const auto& packedA = static_cast<const DiffLines::Packed&>(*a.packed_);
    const auto& packedB = static_cast<const DiffLines::Packed&>(*b.packed_);
    if (packedA.count == packedB.count && packedA.records == packedB.records &&
        packedA.buffer.samePackedBytesAs(packedB.buffer))
      return true;
  }
  return a.view() == b.view();
}

// Context and removed lines together. With 3 context, 2 added and 1 removed lines the old side has
// 4 and the new side 5.
std::int64_t Hunk::oldSideLineCount() const noexcept {
  return static_cast<std::int64_t>(lines.size() - lines.count(DiffLine::Kind::added));
}

std::int64_t Hunk::newSideLineCount() const noexcept {
  return static_cast<std::int64_t>(lines.size() - lines.count(DiffLine::Kind::removed));
}

bool operator==(const Hunk& a, const Hunk& b) {
  return a.oldStart == b.oldStart && a.newStart == b.newStart && a.lines == b.lines;
}

// Members are built in the order the class declares them, id before path, so id copies the
// parameter before path moves from it. Swapping the declarations would break this.
DiffFile::DiffFile(std::string path, std::optional<std::string> oldPath, std::vector<Hunk> hunks, Status status,
                   bool isBinary)
    : id(path), path(std::move(path)), oldPath(std::move(oldPath)), hunks(std::move(hunks)), status(status),
      isBinary(isBinary) {}

DiffFile::LineCounts DiffFile::lineCounts() const noexcept {
  LineCounts counts;
  for (const auto& hunk : hunks) {
    counts.added += static_cast<std::int64_t>(hunk.lines.count(DiffLine::Kind::added));
    counts.removed += static_cast<std::int64_t>(hunk.lines.count(DiffLine::Kind::removed));
  }
  return counts;
}

bool operator==(const DiffFile& a, const DiffFile& b) {
  // The texts are reached only when both paths are present; two absent ones count as equal.
  const bool oldPathsEqual =
      a.oldPath.has_value() == b.oldPath.has_value() && (!a.oldPath || textEqual(*a.oldPath, *b.oldPath));
  return a.status == b.status && a.isBinary == b.isBinary && oldPathsEqual && textEqual(a.id, b.id) &&
         textEqual(a.path, b.path) && a.hunks == b.hunks;
}

// Canonically equivalent paths count as one, so the set can be smaller than the list of files.
DiffPathSet Diff::filePaths() const {
  DiffPathSet paths;
  paths.reserve(files.size());
  for (const auto& file : files) paths.insert(file.path);
  return paths;
}

bool operator==(const Diff& a, const Diff& b) { return a.files == b.files; }

// Takes in the same four fields operator== compares; a field added to one must be considered in
// the other.
std::size_t hashValue(const DiffLine& line) {
  return Hasher().add(enumName(line.kind)).addText(line.text).add(line.oldLine.asOptional()).add(line.newLine.asOptional()).finish();
}

std::size_t hashValue(const Hunk& hunk) {
  std::size_t seed = 0;
  hashCombine(seed, std::hash<std::int64_t>{}(hunk.oldStart));
  hashCombine(seed, std::hash<std::int64_t>{}(hunk.newStart));
  hashCombine(seed, hunk.lines.size());
  // Hashes the lines as read, which unpacks them, and not the packed records: a packed hunk and a
  // plain one can be equal and must then hash alike.
  for (const auto& line : hunk.lines) hashCombine(seed, hashValue(line));
  return seed;
}

std::size_t hashValue(const DiffFile& file) {
  std::size_t seed = 0;
  hashCombine(seed, textHash(file.id));
  hashCombine(seed, textHash(file.path));
  // Marks whether a former path exists, so that an absent one and an empty one feed different
  // values into the hash.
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
  // Each decoded text owns a copy of its bytes; no buffer is shared between the lines as it is
  // with packed ones.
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
  // Decoded lines are held plain, so isPacked() is false for them, yet they still compare equal to
  // a packed hunk with the same lines.
  hunk.lines = r.required<std::vector<DiffLine>>("lines");
  return hunk;
}

Json JsonCoding<Hunk>::encode(const Hunk& hunk) {
  JsonObjectWriter w;
  w.set("oldStart", hunk.oldStart);
  w.set("newStart", hunk.newStart);
  // Unpacks packed lines, and encoding their texts then unpacks the shared buffer as well.
  w.set("lines", hunk.lines.view());
  return w.take();
}

DiffFile JsonCoding<DiffFile>::decode(const Json& value, std::string_view path) {
  JsonObjectReader r(value, std::string(path));
  DiffFile file;
  // Read as its own member instead of being set from the path, so a differing id survives decoding
  // and encoding.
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
