#include "DesignSystemComponents/PlainText.h"

#include <QLabel>
#include <QMessageBox>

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

}  // namespace quorvex
