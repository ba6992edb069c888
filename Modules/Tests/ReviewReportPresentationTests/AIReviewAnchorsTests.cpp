/*
 * Checks the anchor names that mark places in a review report and the way widgets report where
 * those places are. Section titles become slugs and ids become prefixed UUIDs, so each place has a
 * stable text key. Widgets register such a key under a named space, and anchorPositions gathers
 * the reports below the content widget of that name into a map from key to top edge. When a key is
 * reported twice the later report wins, as it does in mergeAnchorPositions. Positions are
 * meaningful only once the layout has run.
 */
#include "ReviewReportPresentation/AIReviewAnchors.h"

#include "ReportFixtures.h"
#include "UITestSupport/WidgetTest.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvex {
namespace ai_review_anchors_tests {

using testing::makeComment;
using testing::makeUserComment;

// The section is optional so that a missing title and an empty one can both be tested; they give
// the same anchor.
struct SectionCase {
  const char* name;
  std::optional<std::string> section;
  std::string anchor;
};

class NoteSectionAnchor : public ::testing::TestWithParam<SectionCase> {};

TEST_P(NoteSectionAnchor, FollowsTheSlugOfTheSection) {
  EXPECT_EQ(Anchors::noteSection(GetParam().section), GetParam().anchor);
}

// Letters are lower-cased, each run of characters outside a-z and 0-9 becomes one hyphen, and
// hyphens at the ends are dropped: "  API / Errors  " gives "api-errors" and "Ünïcode" gives
// "n-code". A title with nothing left uses the plain notes anchor.
INSTANTIATE_TEST_SUITE_P(
    Sections, NoteSectionAnchor,
    ::testing::Values(SectionCase{"none", std::nullopt, "section.notes"},
                      SectionCase{"empty", std::string(), "section.notes"},
                      SectionCase{"punctuationOnly", std::string("&&! /"), "section.notes"},
                      SectionCase{"nonLatinOnly", std::string("Архитектура"), "section.notes"},
                      SectionCase{"twoWords", std::string("Data Layer"), "section.notes.data-layer"},
                      SectionCase{"paddedSlash", std::string("  API / Errors  "), "section.notes.api-errors"},
                      SectionCase{"accents", std::string("Ünïcode"), "section.notes.n-code"},
                      SectionCase{"digits", std::string("Phase 2"), "section.notes.phase-2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Anchors, ConstantsAndIdsCarryTheUpperCaseUuid) {
  // The constants are C strings, so STREQ is needed to compare their characters instead of their
  // addresses.
  EXPECT_STREQ(Anchors::summary, "section.summary");
  EXPECT_STREQ(Anchors::notes, "section.notes");
  EXPECT_STREQ(Anchors::findings, "section.findings");

  // The UUID is parsed from lower-case text, so the capitals below come from the anchor functions
  // and not from the input.
  auto uuid = Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d").value();
  EXPECT_EQ(Anchors::annotation(ReviewAnnotationID(uuid)), "annotation.0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  EXPECT_EQ(Anchors::finding(CommentID(uuid)), "finding.0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  EXPECT_EQ(Anchors::selfReview(UserCommentID(uuid)), "self-review.0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  // The prefixes keep a comment and an annotation with one UUID apart.
  EXPECT_NE(Anchors::finding(CommentID(uuid)), Anchors::annotation(ReviewAnnotationID(uuid)));
}

TEST(FindingsFileGroup, CountsCommentsAndUserComments) {
  FindingsFileGroup group{"src/a.cpp", {}, {}, true};
  EXPECT_EQ(group.totalCount(), 0u);
  group.comments.push_back(makeComment(CommentKind::bug, CommentSeverity::error));
  group.comments.push_back(makeComment(CommentKind::nit, CommentSeverity::info));
  group.userComments.push_back(makeUserComment("src/a.cpp", 3, std::nullopt, UserCommentType::note, "x"));
  EXPECT_EQ(group.totalCount(), 3u);
}

// The second merge replaces "a" and leaves "b" as it was, so a partial report doesn't erase the
// others.
TEST(AnchorPositions, ALaterReportOfAnIdWins) {
  AnchorPositions positions;
  mergeAnchorPositions(positions, {{"a", 10}, {"b", 20}});
  mergeAnchorPositions(positions, {{"a", 30}});
  EXPECT_EQ(positions, (AnchorPositions{{"a", 30}, {"b", 20}}));
}

class AnchorReports : public testing::WidgetTest {};

TEST_F(AnchorReports, TargetsReportTheirTopInTheNamedSpaceOnly) {
  QWidget content;
  nameReportSpace(&content, "Report");
  // A named space without targets gives an empty map.
  EXPECT_TRUE(anchorPositions(content).empty());

  auto* layout = new QVBoxLayout(&content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* first = new QWidget;
  first->setFixedHeight(40);
  auto* second = new QWidget;
  second->setFixedHeight(40);
  // The inner widget is a child of the second one and stands outside the layout, so its offset of
  // 15 stays fixed.
  auto* inner = new QWidget(second);
  inner->move(0, 15);
  auto* elsewhere = new QWidget;
  elsewhere->setFixedHeight(40);
  layout->addWidget(first);
  layout->addWidget(second);
  layout->addWidget(elsewhere);
  reportAnchorPosition(first, "section.findings", "Report");
  reportAnchorPosition(second, "finding.A", "Report");
  reportAnchorPosition(inner, "finding.A", "Report");   // later in the fold: replaces its parent's report
  reportAnchorPosition(elsewhere, "finding.B", "Other");
  content.resize(200, 120);
  content.show();
  // Qt delivers layout and show work through events; without this step the positions could be read
  // before the widgets have been placed.
  QCoreApplication::processEvents();

  // Registering an anchor also sets the widget's object name, so a target can be looked up by its
  // anchor.
  EXPECT_EQ(first->objectName(), "section.findings");
  EXPECT_EQ(reportedAnchor(*second), "finding.A");
  // The rows are 40 high without gaps or margins, so the second starts at 40 and its inner widget
  // at 40 + 15 = 55, which replaces the 40. The key "finding.B" is absent because it was reported
  // to another space.
  EXPECT_EQ(anchorPositions(content), (AnchorPositions{{"section.findings", 0}, {"finding.A", 55}}));
}

}  // namespace
}  // namespace quorvex
