/*
 * Builds the small widgets the settings panes are made of and keeps their colours in step with the
 * appearance. Text is coloured through a helper object attached to the widget, which writes the
 * palette again on each appearance change; the divider instead looks its colour up whenever it
 * paints.
 */
#include "FeaturesSettings/SettingsWidgets.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/PlainText.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quorvex {

namespace {

class Divider : public QWidget {
 public:
  Divider(int inset, QWidget* parent) : QWidget(parent), inset_(inset) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // With inset 12 and width 300 the line covers x from 12 up to 300, which is 288 pixels.
    painter.fillRect(QRect(inset_, 0, width() - inset_, 1),
                     toQColor(Palette::standard().border, AppearanceSource::shared().appearance()));
  }

 private:
  int inset_;
};

}  // namespace

namespace {

/// Holds a widget's text role, so that tinting again changes the role instead of adding a follower.
class TextTint : public QObject {
 public:
  // The widget is the parent, so the tint is deleted with it and widget_ stays valid for the
  // tint's life. The object name is how tintText finds it again.
  TextTint(QWidget* widget, DynamicColor Palette::*role) : QObject(widget), widget_(widget), role_(role) {
    setObjectName("quorvexTextTint");
    AppearanceSource::shared().follow(this, [this](Appearance appearance) { apply(appearance); });
  }
  void setRole(DynamicColor Palette::*role) {
    if (role == role_) return;
    role_ = role;
    apply(AppearanceSource::shared().appearance());
  }

 private:
  void apply(Appearance appearance) {
    // Starts from the widget's current palette so that roles other than these three text roles
    // keep their colours.
    QPalette palette = widget_->palette();
    const QColor color = toQColor(Palette::standard().*role_, appearance);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget_->setPalette(palette);
  }

  QWidget* widget_;
  DynamicColor Palette::*role_;
};

}  // namespace

void tintText(QWidget* widget, DynamicColor Palette::*role) {
  // The class has no Q_OBJECT, so the lookup goes by name and the cast relies on no other direct
  // child using that name. Searching direct children only keeps a container from picking up the
  // tint of a label inside it.
  if (auto* tint = widget->findChild<QObject*>("quorvexTextTint", Qt::FindDirectChildrenOnly)) {
    static_cast<TextTint*>(tint)->setRole(role);
    return;
  }
  new TextTint(widget, role);
}

QLabel* styledLabel(const QString& text, const FontDescriptor& descriptor, DynamicColor Palette::*role, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setFont(font(descriptor));
  tintText(label, role);
  return label;
}

QWidget* groupedCard(QVBoxLayout*& content, int padding, int spacing, QWidget* parent) {
  auto* card = new GroupedSurface(GroupedSurfaceStyle{14, std::nullopt}, Palette::standard(), parent);
  content = new QVBoxLayout(card);
  content->setContentsMargins(padding, padding, padding, padding);
  content->setSpacing(spacing);
  return card;
}

QWidget* settingsDivider(int leadingInset, QWidget* parent) { return new Divider(leadingInset, parent); }

void showTextUnlessEditing(QLineEdit* field, const std::string& text) {
  const QString value = qstr(text);
  // Skipped text is not remembered: it appears at the next call made without focus. Equal text is
  // left alone because setText would move the cursor and clear the undo history.
  if (field->hasFocus() || field->text() == value) return;
  field->setText(value);
}

}  // namespace quorvex
