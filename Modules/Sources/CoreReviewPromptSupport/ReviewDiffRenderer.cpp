#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"

#include "CoreReviewPromptSupport/PromptLineNumbers.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/PromptText.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/TextUnits.h"
#include "PlatformFoundation/ValueHashing.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

std::string_view statusWord(DiffFile::Status status) {
  switch (status) {
    case DiffFile::Status::added: return "new";
    case DiffFile::Status::modified: return "modified";
    case DiffFile::Status::removed: return "deleted";
    case DiffFile::Status::renamed: return "renamed";
  }
  return "modified";
}

void appendHeader(std::string& out, const DiffFile& file) {
  out += "--- ";
  out += promptLine(file.path);
  out += " (";
  out += statusWord(file.status);
  out += ')';
}

void appendNumber(std::string& out, std::int64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }

/// True when the text's last characters are exactly `suffix` (an ASCII text): ".lock" must not end in
/// the middle of a cluster, as a "k" followed by a combining mark would.
bool hasCharacterSuffix(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix) return false;
  return textunits::isStandaloneCharacter(text, text.size() - suffix.size()) &&
         textunits::isStandaloneCharacter(text, text.size() - 1);
}

}  // namespace

std::string_view rawValue(ReviewDiffRenderer::OmissionReason reason) noexcept { return enumName(reason); }

std::string_view stubMessage(ReviewDiffRenderer::OmissionReason reason) noexcept {
  using Reason = ReviewDiffRenderer::OmissionReason;
  switch (reason) {
    case Reason::userExcludedPath: return "User-excluded path omitted from AI review.";
    case Reason::wholeFileDeletion: return "Whole file deleted; deleted contents omitted from AI review.";
    case Reason::binary: return "Binary file omitted from AI review.";
    case Reason::lockFile: return "Lock file omitted from AI review.";
    case Reason::largeFile: return "Large file diff omitted from AI review.";
    case Reason::diffBudget: return "Diff budget reached; file omitted from AI review.";
  }
  return {};
}

const ReviewDiffRenderer::Options& ReviewDiffRenderer::Options::default_() {
  static const Options options{};
  return options;
}

std::int64_t ReviewDiffRenderer::RenderedFile::renderedChars() const { return textunits::characterCount(text); }

bool operator==(const ReviewDiffRenderer::RenderedFile& a, const ReviewDiffRenderer::RenderedFile& b) {
  return text::canonicallyEqual(a.path, b.path) && text::canonicallyEqual(a.text, b.text) &&
         a.sourceChars == b.sourceChars && a.omittedSourceChars == b.omittedSourceChars &&
         a.estimatedSourceTokens == b.estimatedSourceTokens &&
         a.estimatedOmittedSourceTokens == b.estimatedOmittedSourceTokens && a.omissionReason == b.omissionReason;
}

bool operator==(const ReviewDiffRenderer::RenderedDiff& a, const ReviewDiffRenderer::RenderedDiff& b) {
  return text::canonicallyEqual(a.text, b.text) && a.files == b.files;
}

std::int64_t ReviewDiffRenderer::RenderedDiff::totalSourceChars() const noexcept {
  std::int64_t sum = 0;
  for (const auto& f : files) sum += f.sourceChars;
  return sum;
}

std::int64_t ReviewDiffRenderer::RenderedDiff::totalOmittedSourceChars() const noexcept {
  std::int64_t sum = 0;
  for (const auto& f : files) sum += f.omittedSourceChars;
  return sum;
}

std::int64_t ReviewDiffRenderer::RenderedDiff::totalEstimatedSourceTokens() const noexcept {
  std::int64_t sum = 0;
  for (const auto& f : files) sum += f.estimatedSourceTokens;
  return sum;
}

std::int64_t ReviewDiffRenderer::RenderedDiff::totalEstimatedOmittedSourceTokens() const noexcept {
  std::int64_t sum = 0;
  for (const auto& f : files) sum += f.estimatedOmittedSourceTokens;
  return sum;
}

std::int64_t ReviewDiffRenderer::RenderedDiff::omittedFileCount() const noexcept {
  std::int64_t count = 0;
  for (const auto& f : files) count += f.isOmitted() ? 1 : 0;
  return count;
}

const DiffPathSet& ReviewDiffRenderer::lockFileNames() {
  static const DiffPathSet names{
      ".terraform.lock.hcl", "bun.lock",         "bun.lockb",          "cargo.lock",        "composer.lock",
      "deno.lock",           "flake.lock",       "gemfile.lock",       "go.sum",            "gradle.lockfile",
      "mix.lock",            "npm-shrinkwrap.json", "package-lock.json", "package.resolved", "packages.lock.json",
      "pipfile.lock",        "pnpm-lock.yaml",   "podfile.lock",       "poetry.lock",       "pubspec.lock",
      "uv.lock",             "yarn.lock"};
  return names;
}

namespace {

/// The full rendering of a file and its length in characters; without `keepText` the length alone
/// (the text comes back empty). The length is summed line by line: a line feed always ends a
/// cluster (only a carriage return before it joins it), so each line's clusters are its own, and
/// most lines are ASCII, which counts without segmentation. Counting alone, `out` holds only the
/// line being counted.
std::pair<std::string, std::int64_t> renderCounted(const DiffFile& file, bool keepText = true) {
  std::string out;
  if (keepText) {
    std::size_t estimate = file.path.size() + 16;
    for (const Hunk& hunk : file.hunks) {
      estimate += 48;
      for (const DiffLine& line : hunk.lines) estimate += line.text.size() + 9;
    }
    out.reserve(estimate);
  }
  appendHeader(out, file);
  std::int64_t characters = textunits::characterCount(out);
  bool endsInCarriageReturn = !out.empty() && out.back() == '\r';
  const auto newLine = [&] {
    if (keepText) {
      out += '\n';
    } else {
      out.clear();
    }
    // CR LF is one character.
    if (!endsInCarriageReturn) ++characters;
  };
  std::int64_t number = 0;
  for (const Hunk& hunk : file.hunks) {
    ++number;
    const std::int64_t oldEnd = hunk.oldStart + std::max<std::int64_t>(hunk.oldSideLineCount() - 1, 0);
    const std::int64_t newEnd = hunk.newStart + std::max<std::int64_t>(hunk.newSideLineCount() - 1, 0);
    newLine();
    const std::size_t headerStart = out.size();
    out += "@@ hunk ";
    appendNumber(out, number);
    out += ": lines ";
    appendNumber(out, hunk.oldStart);
    out += "\u2013";
    appendNumber(out, oldEnd);
    out += " \u2192 ";
    appendNumber(out, hunk.newStart);
    out += "\u2013";
    appendNumber(out, newEnd);
    out += " @@";
    characters += textunits::characterCount(std::string_view(out).substr(headerStart));
    endsInCarriageReturn = false;
    for (const DiffLine& line : hunk.lines) {
      newLine();
      if (line.newLine) {
        appendLineNumberField(out, *line.newLine);
      } else {
        out += "[ ---]";
      }
      out += ' ';
      switch (line.kind) {
        case DiffLine::Kind::context: out += ' '; break;
        case DiffLine::Kind::added: out += '+'; break;
        case DiffLine::Kind::removed: out += '-'; break;
      }
      const std::size_t prefixEnd = out.size();
      // The prefix is ASCII ending in a space or a mark, so the text's first cluster starts after it
      // unless the text opens with a combining scalar; count the whole line then.
      const bool opensWithAscii = line.text.empty() || static_cast<unsigned char>(line.text[0]) < 0x80;
      if (keepText || !opensWithAscii) out += line.text;
      const std::size_t lineStart = keepText ? out.rfind('\n', prefixEnd) + 1 : 0;
      characters += opensWithAscii ? static_cast<std::int64_t>(prefixEnd - lineStart) + textunits::characterCount(line.text)
                                   : textunits::characterCount(std::string_view(out).substr(lineStart));
      endsInCarriageReturn = !line.text.empty() && line.text.back() == '\r';
    }
  }
  return {std::move(out), characters};
}

}  // namespace

std::string ReviewDiffRenderer::renderFile(const DiffFile& file) { return renderCounted(file).first; }

std::optional<ReviewDiffRenderer::OmissionReason> ReviewDiffRenderer::omissionReason(const DiffFile& file,
                                                                                     std::int64_t renderedChars,
                                                                                     const Options& options) {
  if (options.userExcludedPaths.contains(file.path)) return OmissionReason::userExcludedPath;
  if (file.status == DiffFile::Status::removed) return OmissionReason::wholeFileDeletion;
  if (file.isBinary) return OmissionReason::binary;
  const std::size_t slash = file.path.rfind('/');
  const std::string name = text::lowercased(slash == std::string::npos ? std::string_view(file.path)
                                                                       : std::string_view(file.path).substr(slash + 1));
  if (lockFileNames().contains(name) || hasCharacterSuffix(name, ".lock")) return OmissionReason::lockFile;
  if (renderedChars > options.maxFileChars) return OmissionReason::largeFile;
  return std::nullopt;
}

std::string ReviewDiffRenderer::omittedFileText(const DiffFile& file, OmissionReason reason,
                                                std::int64_t estimatedTokens) {
  const DiffFile::LineCounts counts = file.lineCounts();
  std::string out;
  appendHeader(out, file);
  fmt::format_to(std::back_inserter(out),
                 "\n[diff omitted] {} Summary: +{} -{}, {} hunk(s), approx {} diff tokens omitted.", stubMessage(reason),
                 counts.added, counts.removed, file.hunks.size(), estimatedTokens);
  return out;
}

namespace {

// Fewer files per thread than this are counted quicker by fewer threads.
constexpr std::size_t kFilesPerCountingThread = 64;
constexpr std::size_t kMaxCountingThreads = 4;
constexpr std::size_t kFilesPerCountingBlock = kFilesPerCountingThread * kMaxCountingThreads;

// The budget rule of render(), file by file: `keep` receives each file's record and its full
// rendering, which it may take (moved from) when the file is kept whole, and returns whether to go on.
template <typename Keep>
void renderFiles(const Diff& diff, const ReviewDiffRenderer::Options& options, const PromptTokenEstimator& estimator,
                 Keep&& keep) {
  using Renderer = ReviewDiffRenderer;
  std::int64_t total = 0;
  bool first = true;
  // The character estimator's text form is its count form over the length: a file is counted
  // first and rendered only when it is kept whole.
  const auto* byCharacters = dynamic_cast<const CharacterPromptTokenEstimator*>(&estimator);
  // Counting is pure and file by file: the files of a large diff are counted a block ahead, on a few
  // threads at once (a caller that stops early leaves the rest uncounted).
  std::vector<std::int64_t> lengths(byCharacters ? diff.files.size() : 0);
  std::size_t counted = 0;
  for (std::size_t index = 0; index < diff.files.size(); ++index) {
    if (byCharacters && index == counted) {
      const std::size_t end = std::min(diff.files.size(), index + kFilesPerCountingBlock);
      const std::size_t pieces = std::min(kMaxCountingThreads, (end - index) / kFilesPerCountingThread + 1);
      parallelFor(pieces, [&](std::size_t piece) {
        for (std::size_t i = index + piece; i < end; i += pieces) lengths[i] = renderCounted(diff.files[i], false).second;
      });
      counted = end;
    }
    const DiffFile& file = diff.files[index];
    auto [full, length] = byCharacters ? std::pair<std::string, std::int64_t>({}, lengths[index]) : renderCounted(file);
    const std::int64_t tokens = byCharacters ? byCharacters->estimateTokens(length)
                                             : estimator.estimateTokens(std::string_view(full));
    Renderer::RenderedFile rendered{.path = file.path,
                                    .text = {},
                                    .sourceChars = length,
                                    .omittedSourceChars = length,
                                    .estimatedSourceTokens = tokens,
                                    .estimatedOmittedSourceTokens = tokens,
                                    .omissionReason = Renderer::omissionReason(file, length, options)};
    if (rendered.omissionReason) {
      // A file-level stub counts no separator towards the total.
      rendered.text = Renderer::omittedFileText(file, *rendered.omissionReason, tokens);
      total += textunits::characterCount(rendered.text);
    } else {
      const std::int64_t separator = first ? 0 : 1;
      if (total + separator + length > options.maxTotalChars) {
        rendered.omissionReason = Renderer::OmissionReason::diffBudget;
        rendered.text = Renderer::omittedFileText(file, Renderer::OmissionReason::diffBudget, tokens);
        total += separator + textunits::characterCount(rendered.text);
      } else {
        rendered.omittedSourceChars = 0;
        rendered.estimatedOmittedSourceTokens = 0;
        total += separator + length;
        if (byCharacters) full = renderCounted(file).first;
      }
    }
    first = false;
    if (!keep(rendered, full)) return;
  }
}

const CharacterPromptTokenEstimator& fourCharactersPerToken() {
  static const CharacterPromptTokenEstimator estimator(4);
  return estimator;
}

}  // namespace

ReviewDiffRenderer::RenderedDiff ReviewDiffRenderer::render(const Diff& diff) {
  return render(diff, Options::default_(), fourCharactersPerToken());
}

ReviewDiffRenderer::RenderedDiff ReviewDiffRenderer::render(const Diff& diff, const Options& options,
                                                            const PromptTokenEstimator& estimator) {
  RenderedDiff result;
  result.files.reserve(diff.files.size());
  renderFiles(diff, options, estimator, [&](RenderedFile& rendered, std::string& full) {
    if (!rendered.omissionReason) rendered.text = std::move(full);
    result.files.push_back(std::move(rendered));
    return true;
  });
  std::size_t bytes = result.files.size();
  for (const RenderedFile& f : result.files) bytes += f.text.size();
  result.text.reserve(bytes);
  for (std::size_t i = 0; i < result.files.size(); ++i) {
    if (i > 0) result.text += '\n';
    result.text += result.files[i].text;
  }
  return result;
}

namespace {

// At least the bytes of renderCounted(file), so at least its characters.
std::int64_t renderedBytesBound(const DiffFile& file) {
  constexpr std::size_t kHeader = 16;      // "--- ", " (", the status word, ")"
  constexpr std::size_t kPathGrowth = 6;   // promptLine writes a byte as at most "&quot;"
  constexpr std::size_t kHunkHeader = 160;  // the break, the words, five numbers of up to 20 digits
  constexpr std::size_t kLinePrefix = 26;   // the break, a number field of up to 22 bytes, " ", the mark
  std::size_t bytes = file.path.size() * kPathGrowth + kHeader;
  for (const Hunk& hunk : file.hunks) {
    bytes += kHunkHeader;
    for (const DiffLine& line : hunk.lines) bytes += kLinePrefix + line.text.size();
  }
  return static_cast<std::int64_t>(bytes);
}

}  // namespace

std::vector<std::optional<ReviewDiffRenderer::OmissionReason>> ReviewDiffRenderer::omissionReasons(const Diff& diff) {
  const Options& options = Options::default_();
  std::vector<std::optional<OmissionReason>> reasons;
  reasons.reserve(diff.files.size());
  std::int64_t total = 0;
  std::size_t index = 0;
  renderFiles(diff, options, fourCharactersPerToken(), [&](const RenderedFile& rendered, const std::string&) {
    reasons.push_back(rendered.omissionReason);
    // The total render() counts: a file-level stub without a separator, the rest with one.
    const std::int64_t separator = index > 0 ? 1 : 0;
    if (!rendered.omissionReason) {
      total += separator + rendered.sourceChars;
    } else if (*rendered.omissionReason == OmissionReason::diffBudget) {
      total += separator + textunits::characterCount(rendered.text);
    } else {
      total += textunits::characterCount(rendered.text);
    }
    ++index;
    // Past the budget every later file is a stub, whose length no later decision reads: only a file
    // that may be too large on its own needs rendering to tell its reason.
    return total <= options.maxTotalChars;
  });
  for (; index < diff.files.size(); ++index) {
    const DiffFile& file = diff.files[index];
    std::optional<OmissionReason> reason = omissionReason(file, 0, options);
    if (!reason && renderedBytesBound(file) > options.maxFileChars) {
      reason = omissionReason(file, renderCounted(file, false).second, options);
    }
    reasons.push_back(reason ? reason : OmissionReason::diffBudget);
  }
  return reasons;
}

std::size_t hashValue(const ReviewDiffRenderer::Options& value) {
  std::size_t seed = std::hash<std::int64_t>{}(value.maxFileChars);
  hashCombine(seed, std::hash<std::int64_t>{}(value.maxTotalChars));
  // Order-independent, as the set is.
  std::size_t paths = 0;
  for (const std::string& p : value.userExcludedPaths) paths += text::canonicalHash(p);
  hashCombine(seed, paths);
  return seed;
}

std::size_t hashValue(const ReviewDiffRenderer::RenderedFile& value) {
  std::size_t seed = text::canonicalHash(value.path);
  hashCombine(seed, text::canonicalHash(value.text));
  hashCombine(seed, std::hash<std::int64_t>{}(value.sourceChars));
  hashCombine(seed, std::hash<std::int64_t>{}(value.omittedSourceChars));
  hashCombine(seed, std::hash<std::int64_t>{}(value.estimatedSourceTokens));
  hashCombine(seed, std::hash<std::int64_t>{}(value.estimatedOmittedSourceTokens));
  hashCombine(seed, value.omissionReason ? 1 + static_cast<std::size_t>(*value.omissionReason) : 0);
  return seed;
}

std::size_t hashValue(const ReviewDiffRenderer::RenderedDiff& value) {
  std::size_t seed = text::canonicalHash(value.text);
  hashCombine(seed, value.files.size());
  for (const auto& f : value.files) hashCombine(seed, hashValue(f));
  return seed;
}

}  // namespace quorvex
