/*
 * Builds the whole report once, in the constructor, from the inputs it is given; there is no
 * method to update it, so new results need a new view. The static helpers first turn the flat
 * lists into file groups, counts per reviewer and a roster lookup. The banner and the report's
 * rows are then made from these, and last the cockpit takes over the findings and notes. From then
 * on cockpit_->inputs() is the place to read those two lists, as the ones in inputs_ are empty.
 */
#include "FeaturesAIReview/AIReviewOverviewView.h"

#include "CoreReviewEngine/ClipboardFormat.h"
#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemComponents/ResizableSplit.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesAIReview/AIReviewViewParts.h"
#include "FeaturesAIReview/ReviewActivityDrawer.h"
#include "ReviewReportPresentation/AnnotationsSection.h"
#include "ReviewReportPresentation/FindingsSection.h"
#include "ReviewReportPresentation/ReviewCockpit.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "ReviewRunPresentation/RunWidgetKit.h"
#include "ReviewerSelectionPresentation/AddReviewerView.h"
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace quorvex {
namespace {

// Empty text counts as blank too, as all_of holds for an empty range. The characters are taken as
// unsigned char because isspace() is undefined for negative values, which bytes of UTF-8 text can
// have.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

// Collects findings and notes into a map keyed by path, then sorts inside each group and moves the
// groups out in the map's order. A path reached by both a finding and a note ends up in one group.
std::vector<FindingsFileGroup> AIReviewOverviewView::fileGroups(const std::vector<Comment>& comments,
                                                                const std::vector<UserComment>& selfReviewComments,
                                                                const std::optional<Diff>& diff) {
  std::set<std::string> diffPaths;
  if (diff) {
    for (const DiffFile& file : diff->files) diffPaths.insert(file.path);
  }
  // std::map orders paths by bytes, which for UTF-8 is code-point order.
  std::map<std::string, FindingsFileGroup> groups;
  // Finds the group of a path or makes it. Path and diff membership are set on creation only, and
  // a call is enough to make the group appear in the result.
  const auto group = [&](const std::string& path) -> FindingsFileGroup& {
    auto [it, inserted] = groups.try_emplace(path);
    if (inserted) {
      it->second.path = path;
      // With no diff to compare against, each file counts as being in it.
      it->second.isInDiff = !diff || diffPaths.contains(path);
    }
    return it->second;
  };
  for (const Comment& comment : comments) group(comment.filePath).comments.push_back(comment);
  for (const UserComment& note : selfReviewComments) {
    // Blank notes are dropped before group() is called, so a file with nothing but blank notes
    // gets no group.
    if (!isBlank(note.body)) group(note.filePath).userComments.push_back(note);
  }
  std::vector<FindingsFileGroup> ordered;
  for (auto& [path, g] : groups) {
    std::stable_sort(g.comments.begin(), g.comments.end(),
                     [](const Comment& a, const Comment& b) { return a.line < b.line; });
    g.userComments = AIReviewClipboardFormat::userCommentOrder(std::move(g.userComments));
    ordered.push_back(std::move(g));
  }
  return ordered;
}

// Adds both lists into one tally: two findings and one note by the same reviewer give 3. Entries
// without a reviewer are left out, so the sum can be below the number of entries.
std::map<std::string, std::int64_t> AIReviewOverviewView::findingCountsByReviewer(
    const std::vector<Comment>& comments, const std::vector<ReviewAnnotation>& annotations) {
  std::map<std::string, std::int64_t> counts;
  for (const Comment& comment : comments) {
    if (comment.reviewer) ++counts[comment.reviewer->rawValue];
  }
  for (const ReviewAnnotation& note : annotations) {
    if (note.reviewer) ++counts[note.reviewer->rawValue];
  }
  return counts;
}

ReviewerByID AIReviewOverviewView::reviewerByID(const std::vector<Reviewer>& roster,
                                                std::vector<AgentName> agentNames,
                                                std::vector<ProviderDescriptor> catalog) {
  ReviewerByID byID{{}, std::move(agentNames), std::move(catalog)};
  // The first entry of an id named twice wins.
  for (const Reviewer& reviewer : roster) {
    // The key is made from provider id and model together, and try_emplace leaves an entry that is
    // already there untouched.
    byID.reviewers.try_emplace(ReviewerID(reviewer.providerId, reviewer.model), reviewer);
  }
  return byID;
}

// The order of the steps matters: all that reads the findings and notes from inputs_ has to come
// before the cockpit is made, because that step moves them away.
AIReviewOverviewView::AIReviewOverviewView(Inputs inputs, SettingsStore& settings, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("aiReviewOverviewView"));
  const Palette& palette = Palette::standard();
  const std::vector<FindingsFileGroup> groups = fileGroups(inputs_.comments, inputs_.selfReviewComments, inputs_.diff);
  const ReviewerByID byID = reviewerByID(inputs_.reviewerRoster, inputs_.agentNames, inputs_.catalog);
  // "Copy as Markdown" makes the text as it copies, from the findings and notes the outline holds: a
  // review of many notes keeps no copy of it while shown.
  const CopiedReviewText reviewText = CopiedReviewText::made(
      [this] {
        // Read from the cockpit, since inputs_ no longer holds these lists when the user copies.
        // For the same reason the text must not be made before cockpit_ is set at the end of the
        // constructor.
        const ReviewCockpit::Inputs& held = cockpit_->inputs();
        return AIReviewClipboardFormat::reviewMarkdown(inputs_.summary, held.annotations, held.comments,
                                                       inputs_.selfReviewComments);
      },
      AIReviewClipboardFormat::hasReviewMarkdown(inputs_.summary, inputs_.annotations, inputs_.comments,
                                                 inputs_.selfReviewComments));

  auto* side = new QWidget;
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setSpacing(0);
  // The counts are worked out here, while inputs_ still has the findings and notes.
  banner_ = new ReviewRunBanner(reviewRunBannerInputs(inputs_.reviewerRoster, inputs_.catalog, inputs_.mode,
                                                      inputs_.summary, inputs_.running, inputs_.reviewerOutcomes,
                                                      findingCountsByReviewer(inputs_.comments, inputs_.annotations),
                                                      reviewText, inputs_.onRerun, inputs_.agentNames));

  report_ = new QScrollArea;
  // The same name is passed as the space to the summary's anchor and to both sections below, so
  // the three must change together.
  report_->setObjectName(QString::fromLatin1(reportSpace));
  report_->setWidgetResizable(true);
  report_->setFrameShape(QFrame::NoFrame);
  report_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* content = new QWidget;
  content->setMaximumWidth(1200);
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(28, 24, 28, 24);
  rows->setSpacing(28);
  // Adds a row and records its name in one step, which keeps rowNames() in the order of the
  // layout.
  const auto add = [&](QWidget* row, std::string name) {
    rows->addWidget(row);
    rows_.push_back(std::move(name));
  };

  if (inputs_.summary) {
    auto* summary = new QWidget;
    auto* column = new QVBoxLayout(summary);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    auto* caption = new QLabel(QStringLiteral("Summary"));
    applySectionLabel(caption);
    headerRow->addWidget(caption);
    headerRow->addStretch(1);
    reportAnchorPosition(header, Anchors::summary, QString::fromLatin1(reportSpace));
    column->addWidget(header);
    auto* body = new MarkdownText(MarkdownDocument::parse(inputs_.summary->body), 14);
    column->addWidget(body);
    add(summary, "summary");
  }
  if (!inputs_.annotations.empty()) {
    // A rule goes between rows, never above the first one: without a summary the notes open the
    // report bare.
    if (inputs_.summary) add(new PanelRule, "divider");
    add(new AnnotationsSection(inputs_.annotations, inputs_.comments, QString::fromLatin1(reportSpace), byID), "notes");
  }
  if (!groups.empty()) {
    // Either of the two earlier rows calls for a rule. A summary and findings without notes give
    // "summary", "divider", "findings".
    if (inputs_.summary || !inputs_.annotations.empty()) add(new PanelRule, "divider");
    // Copied so that the section's callbacks hold the function itself and need no pointer to this
    // view.
    auto onViewInDiff = inputs_.onViewInDiff;
    add(new FindingsSection(
            groups, inputs_.annotations, inputs_.diff, QString::fromLatin1(reportSpace), byID,
            [onViewInDiff](const std::string& path, std::int64_t line) {
              if (onViewInDiff) onViewInDiff(path, line);
            },
            [onViewInDiff](const UserComment& note) {
              // A note leads to the diff the same way as a finding, by its path and line.
              if (onViewInDiff) onViewInDiff(note.filePath, note.line);
            }),
        "findings");
  }
  // Tests the groups and not the raw lists, so a review whose only content is blank self-review
  // notes still gets this notice.
  if (!inputs_.summary && inputs_.annotations.empty() && groups.empty()) {
    auto* notice = new QWidget;
    auto* column = new QVBoxLayout(notice);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new RunLabel(QStringLiteral("Review completed with nothing to surface."), Typography::size13(),
                                   palette.textSecondary));
    // The panel is offered only if its model was passed in; otherwise the notice is the text
    // alone.
    if (inputs_.reviewers) column->addWidget(new ReviewersPanelView(*inputs_.reviewers));
    add(notice, "empty");
  }
  // A run in progress gets no re-run row, and rerun_ then stays null.
  if (!inputs_.running) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 0);
    line->setSpacing(10);
    auto* rerun = new BorderedFillButton(QStringLiteral("Re-run review"));
    rerun->setFont(quorvex::font(Typography::size13().withWeight(FontWeight::medium)));
    rerun->setSymbol(FillButton::Symbol{"arrow.clockwise", 11, FontWeight::semibold, 6, FillButton::Symbol::Place::leading});
    rerun->setContentsMargins(14, 0, 14, 0);
    rerun->setFixedHeight(32);
    // With no reviewer selected the button is shown but disabled.
    rerun->setEnabled(!inputs_.selection.reviewers.empty());
    // The callback is looked up at the click, and without one the click does nothing.
    connect(rerun, &QAbstractButton::clicked, this, [this] {
      if (inputs_.onRerun) inputs_.onRerun();
    });
    rerun_ = rerun;
    line->addWidget(rerun);
    line->addStretch(1);
    add(row, "rerun");
  }
  // Takes up spare height below the rows, so a short report stays at the top.
  rows->addStretch(1);
  // The banner heads the report and scrolls with it: a short window (the least one) leaves the banner of
  // a panel more height than the column has, and cut or laid over its actions it would hide its chips.
  auto* holder = new QWidget;
  auto* holderColumn = new QVBoxLayout(holder);
  holderColumn->setContentsMargins(0, 0, 0, 0);
  holderColumn->setSpacing(0);
  holderColumn->addWidget(banner_);
  holderColumn->addWidget(new PanelRule);
  auto* holderRow = new QHBoxLayout;
  holderRow->setContentsMargins(0, 0, 0, 0);
  // The content grows up to its 1200 maximum and the stretch after it takes the rest: in a column
  // 1500 wide, 300 stay free on the right.
  holderRow->addWidget(content, 1);
  holderRow->addStretch(0);
  holderColumn->addLayout(holderRow, 1);
  report_->setWidget(holder);
  overlayScrollers(holder);
  sideColumn->addWidget(report_, 1);

  // The drawer needs a finished run and an activity model; otherwise drawer_ stays null. It sits
  // below the scroll area, so it does not scroll with the report.
  if (!inputs_.running && inputs_.activity) {
    drawer_ = new ReviewActivityDrawer(*inputs_.activity, inputs_.reviewerRoster, inputs_.catalog, inputs_.agentNames);
    sideColumn->addWidget(drawer_);
  }

  // Last, as it takes the findings and notes over: the view keeps no copy of a review of many notes.
  cockpit_ = new ReviewCockpit(ReviewCockpit::Inputs{std::move(inputs_.comments), std::move(inputs_.annotations),
                                                     inputs_.summary, inputs_.reviewerRoster, inputs_.catalog,
                                                     inputs_.mode, inputs_.running, reviewText,
                                                     inputs_.reviewerOutcomes, inputs_.agentNames});
  // A moved-from vector is valid but its content is not specified; clearing makes both lists
  // surely empty.
  inputs_.comments.clear();
  inputs_.annotations.clear();
  QWidget* outline = cockpit_;
  auto* split = new ResizableSplit(settings, outlineWidthKey, SplitWidthLimits{320, 220, 420, 400}, outline, side);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  // Adding the split to this layout makes the view its parent, so it is deleted along with the
  // view.
  root->addWidget(split);
}

AIReviewOverviewView::~AIReviewOverviewView() = default;

}  // namespace quorvex
