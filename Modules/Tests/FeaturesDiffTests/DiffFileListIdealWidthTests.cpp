// The file list's preferred width over many names: names whose width is bounded below what could
// widen the list are not measured, and the width stays what measuring every name gives.
#include "DesignSystemComponents/Fonts.h"
#include "FeaturesDiff/DiffFileListRules.h"
#include "FeaturesDiff/DiffFileListView.h"
#include "UITestSupport/WidgetTest.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvex {
namespace diff_file_list_ideal_width_tests {

DiffFileGroup groupOf(const std::vector<std::string>& names) {
  DiffFileGroup group{"src", "src", {}};
  for (const auto& name : names) {
    DiffFile file("src/" + name, std::nullopt, {}, DiffFile::Status::modified, false);
    group.files.push_back(DiffFileListEntry::of(file));
  }
  return group;
}

struct BoundCase {
  const char* name;
  std::map<std::string, double> widths;  // measured width of each name
  std::map<std::string, double> bounds;  // upper bound of the names that have one
  std::set<std::string> measured;        // the names that must be measured
  double expected;
};

class IdealWidthBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(IdealWidthBounds, MeasuresOnlyNamesThatCanWidenTheList) {
  const BoundCase& c = GetParam();
  std::vector<std::string> names;
  for (const auto& [name, width] : c.widths) names.push_back(name);
  const std::vector<DiffFileGroup> groups{groupOf(names)};
  std::set<std::string> measured;
  const double width = idealFileListWidth(
      groups,
      [&](std::string_view name) {
        measured.insert(std::string(name));
        return c.widths.at(std::string(name));
      },
      [&](std::string_view name) -> std::optional<double> {
        auto it = c.bounds.find(std::string(name));
        if (it == c.bounds.end()) return std::nullopt;
        return it->second;
      });
  EXPECT_DOUBLE_EQ(width, c.expected);
  EXPECT_EQ(measured, c.measured);
  // Without bounds every name is measured, to the same width.
  EXPECT_DOUBLE_EQ(idealFileListWidth(groups, [&](std::string_view name) { return c.widths.at(std::string(name)); }),
                   c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdealWidthBounds,
    ::testing::Values(
        // 140 + 180 is the standard width: nothing bounded at or below it is measured.
        BoundCase{"AllBoundedNarrow", {{"a", 40}, {"b", 100}}, {{"a", 60}, {"b", 140}}, {}, 320},
        BoundCase{"UnboundedNamesAreMeasured", {{"a", 40}, {"b", 200}}, {{"a", 60}}, {"b"}, 380},
        BoundCase{"BoundAboveTheWidestIsMeasured", {{"a", 250}, {"b", 150}}, {{"a", 300}, {"b", 260}}, {"a", "b"}, 430},
        BoundCase{"BoundBelowTheWidestIsNot", {{"a", 250}, {"b", 150}}, {{"b", 200}}, {"a"}, 430},
        // Once the maximum is reached no further name is measured.
        BoundCase{"StopsAtTheMaximum", {{"a", 500}, {"b", 600}}, {}, {"a"}, 640}),
    [](const auto& info) { return info.param.name; });

class IdealWidthView : public testing::WidgetTest {};

TEST_F(IdealWidthView, BoundedNamesGiveTheWidthOfMeasuringEveryName) {
  const std::vector<std::vector<std::string>> cases = {
      {"file1.cpp", "file2.cpp", "main.cpp"},
      {"a.cpp", "an-unusually-long-file-name-for-a-list-WWWWWW.cpp", "b.cpp"},
      {"x.h", "längere-datei-mit-umlauten-äöü.txt", "y.h"},
      {"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii.txt", "MMMMMMMMMMMMM.txt"},
  };
  for (const auto& names : cases) {
    const std::vector<DiffFileGroup> groups{groupOf(names)};
    // Every name measured in the selected row's font, the list's widest.
    const QFontMetricsF metrics(font(FontDescriptor{FontFamily::ui, 12.5, FontWeight::semibold}));
    const double exact = idealFileListWidth(groups, [&](std::string_view name) {
      return metrics.horizontalAdvance(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    });
    EXPECT_DOUBLE_EQ(DiffFileListView::idealWidth(groups), exact) << names[1];
  }
}

}  // namespace diff_file_list_ideal_width_tests
}  // namespace quorvex
