// The file-manager order: numbers by value, case and width ignored in the first place, stable for
// names it holds equal.
#include "PlatformFoundation/LocalizedStandardOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace localized_standard_order_tests {

std::vector<std::string> sorted(std::vector<std::string> names, const LocalizedStandardOrder& order) {
  order.stableSort(names, [](const std::string& name) -> std::string_view { return name; });
  return names;
}

TEST(LocalizedStandardOrder, sortsLikeAFileManager) {
  const LocalizedStandardOrder order("en_US");
  EXPECT_EQ(sorted({"file10", "file9", "file2", "File1"}, order),
            (std::vector<std::string>{"File1", "file2", "file9", "file10"}));
  EXPECT_EQ(sorted({"B.txt", "a.txt", "c.txt"}, order), (std::vector<std::string>{"a.txt", "B.txt", "c.txt"}));
  EXPECT_EQ(sorted({"a10.swift", "a2.swift"}, order), (std::vector<std::string>{"a2.swift", "a10.swift"}));
  EXPECT_LT(order.compare("src/file2.ts", "src/file10.ts"), 0);
  // Case and full width only: the order holds them equal, and a stable sort keeps their order.
  EXPECT_EQ(order.compare("readme.md", "README.md"), 0);
  EXPECT_EQ(order.compare("\xEF\xBC\xA1.txt", "A.txt"), 0);  // full-width A
  EXPECT_EQ(sorted({"README.md", "readme.md", "Readme.md"}, order),
            (std::vector<std::string>{"README.md", "readme.md", "Readme.md"}));
  // Accents still count.
  EXPECT_NE(order.compare("resume", "r\xC3\xA9sum\xC3\xA9"), 0);
  EXPECT_EQ(order.sortKey("Abc") == order.sortKey("aBC"), true);
}

TEST(LocalizedStandardOrder, followsTheChosenLocale) {
  // Swedish sorts "ö" after "z"; English sorts it with "o".
  const LocalizedStandardOrder english("en_US");
  const LocalizedStandardOrder swedish("sv_SE");
  EXPECT_LT(english.compare("\xC3\xB6l", "zebra"), 0);
  EXPECT_GT(swedish.compare("\xC3\xB6l", "zebra"), 0);
  EXPECT_EQ(swedish.localeID(), "sv_SE");
}

}  // namespace
}  // namespace quorvex
