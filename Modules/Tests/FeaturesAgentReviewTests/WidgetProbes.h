// What a user reads in a widget tree: the texts of its visible labels, in tree order.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace quorvex::testing {

inline QStringList visibleTexts(const QWidget& root) {
  QStringList texts;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root) && !label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

/// The open top-level widget of that type and object name, if any.
template <typename W>
W* openTopLevel(const QString& objectName) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<W*>(widget); found && found->isVisible() && found->objectName() == objectName) return found;
  }
  return nullptr;
}

}  // namespace quorvex::testing
