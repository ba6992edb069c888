/*
 * Builds a row of checkable buttons and lets a QButtonGroup keep at most one of them checked. The
 * constructor gives each button its position in the title list as group id, so the checked id, the
 * number sent with `chosen` and the index into segments_ all agree. The picker paints the track
 * and the segments draw themselves over it. Colours are looked up while painting, so an appearance
 * change needs only a repaint.
 */
#include "FeaturesSettings/SegmentedPicker.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemTokens/Palette.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quorvex {

namespace {

constexpr int trackInset = 2;
constexpr double trackRadius = 7;
constexpr double segmentRadius = 5;
constexpr int pickerHeight = 28;

// Resolves the role for the appearance at the moment of the call, so a result should not be kept
// across an appearance change.
QColor ink(DynamicColor Palette::*role) {
  return toQColor(Palette::standard().*role, AppearanceSource::shared().appearance());
}

class Segment : public QAbstractButton {
 public:
  Segment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setFont(quorvex::font(Typography::settings13().withWeight(FontWeight::medium)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  [[nodiscard]] QSize sizeHint() const override {
    // The height leaves room for the track: 28 - 2 * 2 = 24, and the layout's margins of 2 above
    // and below bring the picker back to 28. A title 60 wide asks for 88.
    return {QFontMetrics(font()).horizontalAdvance(text()) + 28, pickerHeight - 2 * trackInset};
  }
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Checked is tested before pressed, so holding down the chosen segment does not change its
    // fill.
    if (isChecked()) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(rect()), segmentRadius, segmentRadius);
      painter.fillPath(shape, ink(&Palette::accent));
    } else if (isDown()) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(rect()), segmentRadius, segmentRadius);
      painter.fillPath(shape, ink(&Palette::mutedFill));
    }
    if (hasFocus()) {
      painter.setPen(QPen(ink(&Palette::accent), 1));
      // The pen is centred on its path, so moving in by half a pixel keeps the 1 pixel ring inside
      // the widget.
      painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), segmentRadius, segmentRadius);
    }
    painter.setPen(isChecked() ? ink(&Palette::selectionInk) : ink(&Palette::textPrimary));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

}  // namespace

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
  group_->setExclusive(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
  row->setSpacing(trackInset);
  for (int i = 0; i < titles.size(); ++i) {
    auto* segment = new Segment(titles[i], this);
    group_->addButton(segment, i);
    segments_.push_back(segment);
    row->addWidget(segment);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Without titles nothing is checked, and currentIndex() returns -1.
  if (!segments_.empty()) segments_.front()->setChecked(true);
  // idClicked comes from clicks and not from setChecked, which keeps setCurrentIndex silent.
  // Clicking the segment already chosen still emits.
  connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::chosen);
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

int SegmentedPicker::currentIndex() const { return group_->checkedId(); }

void SegmentedPicker::setCurrentIndex(int index) {
  // An index out of range gives a null segment and leaves the choice as it was.
  if (QAbstractButton* chosenSegment = segment(index)) chosenSegment->setChecked(true);
}

QAbstractButton* SegmentedPicker::segment(int index) const {
  if (index < 0 || index >= static_cast<int>(segments_.size())) return nullptr;
  return segments_[static_cast<std::size_t>(index)];
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath track;
  track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), trackRadius, trackRadius);
  painter.fillPath(track, ink(&Palette::surfaceMuted));
  painter.setPen(QPen(ink(&Palette::border), 1));
  painter.drawPath(track);
}

}  // namespace quorvex
