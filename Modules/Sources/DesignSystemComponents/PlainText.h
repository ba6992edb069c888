// Text from outside (error messages, repository, branch and agent names, model ids, a provider's
// answer) is shown as it is, never read as markup.
//
// Qt's labels, message boxes and tooltips guess rich text by default (Qt::AutoText): a name or message
// holding "<h1>" or "<img src=…>" would be drawn as a heading or an image. These make a widget show its
// text literally; only MarkdownText renders the Markdown of model output.
//
//   auto* name = plainLabel(QString::fromStdString(repo.name), parent);
//   showAsPlainText(*box);                 // after its text and informative text are set
//   setPlainToolTip(*chip, reason);        // or action->setToolTip(plainToolTip(reason))
#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

namespace quorvex {

/// A QLabel that shows `text` as plain text.
[[nodiscard]] QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);

/// Makes the box show its text and its informative text as plain text; call once both are set.
void showAsPlainText(QMessageBox& box);

/// Tooltip text that Qt shows as `text`, character for character: markup is escaped and the whole is
/// one rich-text paragraph, so line breaks and runs of spaces stay and a long text wraps at spaces.
/// An empty text stays empty, which means no tooltip.
[[nodiscard]] QString plainToolTip(const QString& text);

/// Sets plainToolTip(text) as the widget's tooltip and `text` as its accessible description, which Qt
/// would otherwise read from the tooltip, markup and all.
void setPlainToolTip(QWidget& widget, const QString& text);

}  // namespace quorvex
