/*
 * Tags widgets with an anchor id and a space name held in dynamic Qt properties, then finds them
 * again by walking a widget tree. The properties are the sole link between marking and measuring,
 * so there is no registry to update when a target is deleted. Positions are worked out afresh on
 * each call and reflect the layout at that moment.
 */
#include "ReviewReportPresentation/AIReviewAnchors.h"

#include "CoreReviewEngine/CommentThreads.h"

#include <QVariant>
#include <QWidget>

namespace quorvex {

namespace {

constexpr const char* anchorProperty = "quorvexReportAnchor";
constexpr const char* spaceProperty = "quorvexReportSpace";
constexpr const char* spaceNameProperty = "quorvexReportSpaceName";

// Depth-first walk that records a child before descending into it, so when an id occurs twice the
// deeper or later widget wins. Unmarked widgets and those of another space are still descended
// into, since a matching target may sit below them.
void collect(const QWidget& content, const QWidget& widget, const QString& space, AnchorPositions& positions) {
  for (QObject* child : widget.children()) {
    auto* childWidget = qobject_cast<QWidget*>(child);
    if (childWidget == nullptr) continue;
    QVariant anchor = childWidget->property(anchorProperty);
    if (anchor.isValid() && childWidget->property(spaceProperty).toString() == space) {
      // Mapped to `content` rather than to the direct parent, so nesting depth does not affect the
      // result.
      double top = childWidget->mapTo(&content, QPoint(0, 0)).y();
      mergeAnchorPositions(positions, {{anchor.toString().toStdString(), top}});
    }
    collect(content, *childWidget, space, positions);
  }
}

}  // namespace

namespace Anchors {

std::string annotation(const ReviewAnnotationID& id) { return "annotation." + id.description(); }

std::string finding(const CommentID& id) { return "finding." + id.description(); }

std::string selfReview(const UserCommentID& id) { return "self-review." + id.description(); }

std::string noteSection(const std::optional<std::string>& section) {
  std::string slug = AnnotationSectionGroup::sectionSlug(section);
  if (slug.empty()) return notes;
  return std::string(notes) + "." + slug;
}

}  // namespace Anchors

void mergeAnchorPositions(AnchorPositions& accumulated, const AnchorPositions& next) {
  // A plain `insert` would keep the older position of a repeated id.
  for (const auto& [anchor, position] : next) accumulated.insert_or_assign(anchor, position);
}

void reportAnchorPosition(QWidget* target, const std::string& anchor, const QString& reportSpace) {
  QString id = QString::fromStdString(anchor);
  target->setObjectName(id);
  target->setProperty(anchorProperty, id);
  target->setProperty(spaceProperty, reportSpace);
}

std::string reportedAnchor(const QWidget& widget) {
  return widget.property(anchorProperty).toString().toStdString();
}

void nameReportSpace(QWidget* content, const QString& name) { content->setProperty(spaceNameProperty, name); }

AnchorPositions anchorPositions(const QWidget& content) {
  AnchorPositions positions;
  collect(content, content, content.property(spaceNameProperty).toString(), positions);
  return positions;
}

}  // namespace quorvex
