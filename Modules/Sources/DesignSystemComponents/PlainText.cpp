#include "DesignSystemComponents/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QWidget>

namespace quorvex {

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

void showAsPlainText(QMessageBox& box) {
  box.setTextFormat(Qt::PlainText);
  // The informative text has a label of its own that QMessageBox leaves guessing.
  if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    informative->setTextFormat(Qt::PlainText);
  }
}

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  // The tooltip's label takes text opening with a tag for rich text and then wraps it to a readable
  // width. Pre-wrap keeps runs of spaces; each line break is a <br>, as the paragraph would drop a
  // leading or trailing one.
  QString escaped = text.toHtmlEscaped();
  escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget& widget, const QString& text) {
  widget.setToolTip(plainToolTip(text));
  // Views that follow their width set it on every resize; each change is announced to assistive tools.
  if (widget.accessibleDescription() != text) widget.setAccessibleDescription(text);
}

}  // namespace quorvex
