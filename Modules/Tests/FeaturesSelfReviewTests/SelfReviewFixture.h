// A repository whose feature branch changes a few files against main, its diff and post-change lines
// through the real Git service, and notes on it written compactly.
//
//   src/app.cpp   40 lines; line 15 changes from "int value = 2;" to "int value = 3;", line 14 is blank
//   B.txt, a.txt  small files with one changed line each (line 3 of B.txt, lines 2 and 10 of a.txt)
//   kind          a regular file on main that becomes a symbolic link: two files with one path
//   longPath      a file added deep in the tree (its path is longer than a narrow card)
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/UserComment.h"
#include "FeaturesSelfReview/SelfReviewContent.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "TestSupport/GitRepoBuilder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testing {

inline const Timestamp noteTime = fromMillisecondsSinceEpoch(1'700'000'000'000);

/// A note created `age` seconds after the others' start.
inline UserComment note(std::string path, std::int64_t line, std::optional<std::int64_t> lineEnd = std::nullopt,
                        DiffSide side = DiffSide::new_, UserCommentType type = UserCommentType::note,
                        std::string body = "Look here", std::chrono::seconds age = std::chrono::seconds(0)) {
  return UserComment(UserCommentID::random(), RepoID::random(), "main", "feature", std::move(path), side, line, lineEnd,
                     type, std::move(body), noteTime + age, noteTime + age);
}

inline std::string appLine(int n) {
  if (n == 14) return "";
  if (n == 15) return "int value = 2;";
  return "line " + std::to_string(n) + ";";
}

class SelfReviewRepository {
 public:
  static constexpr const char* longPath =
      "src/some/deeply/nested/folder/structure/that/keeps/going/for/a/while/before/it/ends/in/a_file_name.cpp";

  SelfReviewRepository() {
    std::string app;
    for (int n = 1; n <= 40; ++n) app += appLine(n) + "\n";
    repo_.write("src/app.cpp", app);
    repo_.write("B.txt", "one\ntwo\nthree\nfour\n");
    repo_.write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    repo_.write("kind", "regular\ncontent\n");
    repo_.commit("base");
    repo_.checkoutNewBranch("feature");
    std::string changed = app;
    changed.replace(changed.find("int value = 2;"), 14, "int value = 3;");
    repo_.write("src/app.cpp", changed);
    repo_.write("B.txt", "one\ntwo\nTHREE\nfour\n");
    repo_.write("a.txt", "1\nTWO\n3\n4\n5\n6\n7\n8\n9\nTEN\n11\n");
    repo_.write(longPath, "added\n");
    repo_.remove("kind");
    std::filesystem::create_symlink("target/path", repo_.path() / "kind");
    repo_.commit("feature");

    const RepoHandle handle = git_.open(repo_.path());
    diff_ = std::make_shared<const Diff>(git_.diff(handle, "main", "feature", 3));
    for (const auto& file : diff_->files) {
      if (file.status != DiffFile::Status::removed) headLines_[file.path] = git_.fileLines(handle, "feature", file.path);
    }
  }

  [[nodiscard]] const std::shared_ptr<const Diff>& diff() const noexcept { return diff_; }
  [[nodiscard]] const HeadLinesByPath& headLines() const noexcept { return headLines_; }
  [[nodiscard]] GitRepoBuilder& builder() noexcept { return repo_; }

 private:
  GitRepoBuilder repo_;
  GitServiceLibgit2 git_;
  std::shared_ptr<const Diff> diff_;
  HeadLinesByPath headLines_;
};

}  // namespace quorvex::testing
