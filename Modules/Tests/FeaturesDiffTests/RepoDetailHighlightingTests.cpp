// The diff controller's highlighting across controllers: every controller colours with the process's
// one highlighter of a language, so its queries are compiled once.
#include "RepoDetailControllerFixture.h"

#include "HighlightKit/Highlighter.h"

#include <memory>

namespace quorvex {
namespace repo_detail_highlighting_tests {

using testing::ControllerTest;

TEST_F(ControllerTest, ControllersColourWithTheProcesssOneHighlighterOfALanguage) {
  GitRepoBuilder repo;
  repo.commitFiles({{"main.cpp", "int main() {\n  return 0;\n}\n"}}, "base");
  repo.checkoutNewBranch("feature");
  repo.commitFiles({{"main.cpp", "int main() {\n  return 1;\n}\n"}, {"tool.py", "print('hi')\n"}}, "work");

  const auto route = RepoRoute::branchAgainstBase("feature", "main");
  auto first = make(repoFor(repo.path()), route);
  // A cache of its own: the second controller's colours are made, not found.
  auto second = std::make_unique<RepoDetailController>(repoFor(repo.path()), bookmarks, git, reader,
                                                       std::make_shared<HighlightCache>(64), route, queue);
  for (auto* controller : {first.get(), second.get()}) {
    await([&](auto done) { controller->loadBranches(done); });
    for (const char* file : {"main.cpp", "tool.py"}) {
      await([&](auto done) { controller->highlightFile(file, HighlightTheme::dark(), done); });
      EXPECT_TRUE(controller->highlightedByFile().contains(file)) << file;
    }
  }
  for (HighlighterLanguage language : {HighlighterLanguage::cpp, HighlighterLanguage::python}) {
    ASSERT_TRUE(first->highlighters().contains(language));
    ASSERT_TRUE(second->highlighters().contains(language));
    EXPECT_EQ(first->highlighters().at(language), second->highlighters().at(language));
    EXPECT_EQ(first->highlighters().at(language), Highlighter::shared(language));
  }
  EXPECT_NE(first->highlighters().at(HighlighterLanguage::cpp), first->highlighters().at(HighlighterLanguage::python));
}

}  // namespace repo_detail_highlighting_tests
}  // namespace quorvex
