// Text from outside (error messages, repository, branch and agent names, model ids, a provider's
// answer) is shown as it is, never read as markup.
//
// Qt's labels and message boxes guess rich text by default (Qt::AutoText): a name or message holding
// "<h1>" or "<img src=…>" would be drawn as a heading or an image. These make a widget show its text
// literally; only MarkdownText renders the Markdown of model output.
//
//   auto* name = plainLabel(QString::fromStdString(repo.name), parent);
//   showAsPlainText(*box);                 // after its text and informative text are set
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

}  // namespace quorvex
