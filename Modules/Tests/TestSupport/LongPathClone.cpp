/*
 * Writes one commit as a fast-import stream, loads it into the source repository and clones that,
 * so that git itself creates the long folders.
 */
#include "TestSupport/LongPathClone.h"

#include <climits>
#include <stdexcept>

namespace quorvex {

namespace {

// The data length counts the content's bytes without the added newline: "top\n" gives "data 4".
std::string inlineEntry(const std::string& mode, const std::string& path, const std::string& content) {
  return "M " + mode + " inline " + path + "\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
}

}  // namespace

LongPathClone::LongPathClone(const std::filesystem::path& outside) {
  // 16 folders of 254 characters: 4,079 characters, below PATH_MAX relative to the clone, beyond it
  // once the clone's own folder is put in front.
  const std::string folder(254, 'd');
  for (int i = 0; i < 16; ++i) chain_ += (i == 0 ? "" : "/") + folder;

  std::string stream =
      "commit refs/heads/main\ncommitter Quorvex Tests <tests@quorvex.invalid> 1700000000 +0000\n"
      "data 12\nlong folders\n";
  stream += inlineEntry("644", "README.md", "top\n");
  stream += inlineEntry("120000", "s", chain_);
  stream += inlineEntry("120000", chain_ + "/up", "../../../../../../../../../../../../../../..");
  stream += inlineEntry("644", chain_ + "/inside.ts", "export function deepHelper() {\n  return 1;\n}\n");
  stream += inlineEntry("120000", chain_ + "/out", outside.string());
  source_.fastImport(stream);

  clone_ = source_.root() / "clone";
  (void)source_.gitIn(source_.root(), {"clone", "--quiet", source_.path().string(), clone_.string()});
  // "/" + chain + "/out" takes 4,084 characters, so with a PATH_MAX of 4096 the clone's folder
  // needs at least 12. Failing here keeps a test from passing without a path that long.
  if ((clone_.string() + "/" + chain_ + "/out").size() < PATH_MAX) {
    throw std::runtime_error("the clone's folder is too short for a path beyond PATH_MAX");
  }
}

}  // namespace quorvex
