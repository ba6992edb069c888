// RepoDetailController: syntax colours of a file's new-side lines, one highlighter per language, shared
// through the application's highlight cache.
#include "FeaturesDiff/RepoDetailControllerParts.h"

#include "FeaturesDiff/DiffFileIdentity.h"
#include "HighlightKit/Highlighter.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

using namespace repodetail;

namespace {

// Puts a newline between lines but none after the last: "a" and "b" give "a\nb". The reserved size
// counts one newline per line, so it is one byte more than needed and the string does not regrow.
std::string joinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

std::optional<HighlighterLanguage> languageOfExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // The extension includes its dot, so "a.cpp" gives ".cpp" and "cpp" is looked up. A size below 2
  // means no extension or a lone dot, as in "name.", and leaves nothing to look up.
  if (extension.size() < 2) return std::nullopt;
  return languageForFileExtension(std::string_view(extension).substr(1));
}

}  // namespace

// Asks for the highlighter of the first file's language ahead of time, in a background job of its
// own, so the diff load does not wait for it. Files that would get no colours are skipped.
void repodetail::prepareFirstFileHighlighter(const Diff& diff) {
  if (diff.files.empty()) return;
  const DiffFile& first = diff.files.front();
  if (first.isBinary || first.status == DiffFile::Status::removed) return;
  if (auto language = languageOfExtension(first.path)) {
    BackgroundExecutor::shared().post([language = *language] { (void)Highlighter::shared(language); });
  }
}

void RepoDetailController::resetHighlights() {
  Batch batch(*this);
  // Counted apart from the file epochs because the lines stay valid here. Jobs still colouring
  // under the old state are refused by their reply, while line reads under way are kept.
  ++highlightEpoch_;
  if (!highlightedByFile_.empty()) {
    highlightedByFile_.clear();
    markChanged();
  }
  bumpAllRenderVersions();
}

void RepoDetailController::highlightFile(const std::string& fileId, const HighlightTheme& theme, Completion done) {
  const DiffFile* file = diff_ ? fileWithId(*diff_, fileId) : nullptr;
  std::optional<HighlighterLanguage> language;
  // The language stays empty whenever there is nothing to do, including when colours are already
  // present, so all these cases share the one exit below.
  if (file != nullptr && !historicalSnapshot_ && !file->isBinary && !highlightedByFile_.contains(fileId)) {
    language = languageOfExtension(file->path);
  }
  if (!language) {
    if (done) done();
    return;
  }
  ensureFileLines(fileId, [this, fileId, language = *language, theme, done = std::move(done)]() mutable {
    highlightWithLines(fileId, language, theme, std::move(done));
  });
}

void RepoDetailController::highlightWithLines(const std::string& fileId, HighlighterLanguage language,
                                              const HighlightTheme& theme, Completion done) {
  // Looked up again because ensureFileLines also continues after a failed read, when there is no
  // entry. An empty file has nothing to colour.
  auto entry = fileLineCache_.find(fileId);
  if (entry == fileLineCache_.end() || !entry->second || entry->second->empty()) {
    if (done) done();
    return;
  }
  struct Outcome {
    std::shared_ptr<const HighlightedLineMap> lines;
    // The process's highlighter, when the job took it for the controller's table.
    std::shared_ptr<Highlighter> takenHighlighter;
  };
  // Sharing the pointer keeps the text alive for the job, and lets the reply check that the cache
  // still holds this very object.
  Lines lines = entry->second;
  std::shared_ptr<Highlighter> highlighter;
  // The table is read here and updated in the reply, so the background job does not touch the
  // controller's members.
  if (auto it = highlighters_.find(language); it != highlighters_.end()) highlighter = it->second;
  const std::uint64_t epoch = fileEpoch(fileId);
  const std::uint64_t highlightEpoch = highlightEpoch_;
  postAndReply(
      BackgroundExecutor::shared(),
      [cache = highlightCache_, lines, language, theme, highlighter]() mutable {
        Outcome outcome;
        // The key holds the text's hash, not the file id, so equal content in the same language
        // and theme shares one entry across files.
        HighlightCache::Key key{HighlightCache::sourceHash(joinLines(*lines)), language, theme.name};
        if (auto hit = cache->value(key)) {
          outcome.lines = std::move(hit);
          return outcome;
        }
        if (!highlighter) {
          highlighter = Highlighter::shared(language);
          if (!highlighter) return outcome;
          outcome.takenHighlighter = highlighter;
        }
        std::vector<AttributedText> coloured;
        try {
          coloured = highlighter->highlightLines(*lines, theme);
        } catch (const std::exception&) {
          // The outcome has no lines but still carries a newly taken highlighter, which the reply
          // can keep.
          return outcome;
        }
        HighlightedLineMap map;
        // Line numbers start at 1, so the element at index 0 is stored under 1.
        for (std::size_t i = 0; i < coloured.size(); ++i) map.emplace(static_cast<int>(i + 1), std::move(coloured[i]));
        auto shared = std::make_shared<const HighlightedLineMap>(std::move(map));
        cache->insert(shared, key);
        outcome.lines = std::move(shared);
        return outcome;
      },
      mainQueue_, lifetime_.token(),
      [this, fileId, language, lines, epoch, highlightEpoch,
       done = std::move(done)](JobResult<Outcome> result) mutable {
        {
          Batch batch(*this);
          // Kept even when the colours are outdated, since it depends on the language alone. Two
          // files may have been coloured at once, in which case the first highlighter stays.
          if (result && result.value().takenHighlighter && !highlighters_.contains(language)) {
            highlighters_.emplace(language, result.value().takenHighlighter);
            markChanged();
          }
          auto current = fileLineCache_.find(fileId);
          // The colours must belong to the same file entry, the same highlight epoch and the same
          // lines object; otherwise they could be laid over text they were not made from.
          bool stillCurrent = epoch == fileEpoch(fileId) && highlightEpoch == highlightEpoch_ &&
                              current != fileLineCache_.end() && current->second == lines;
          if (result && result.value().lines && stillCurrent) {
            highlightedByFile_[fileId] = result.value().lines;
            bumpRenderVersion(fileId);
          }
        }
        // Called after the inner block, so the batch has ended before the continuation starts.
        if (done) done();
      });
}

}  // namespace quorvex
