/*
 * Plain tooltips pass through unchanged; those Qt would guess to be rich text are reduced to their
 * text by a QTextDocument.
 */
#include "UITestSupport/ToolTips.h"

#include <QTextDocument>
#include <QWidget>

namespace quorvex::testing {

QString shownToolTipText(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

QString shownToolTip(const QWidget& widget) { return shownToolTipText(widget.toolTip()); }

}  // namespace quorvex::testing
