#include "FeaturesSettingsMCP/MCPClientGuide.h"

#include "DesignSystemComponents/MarkdownText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace quorvex {

QDialog* showMCPClientGuide(QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("mcpClientGuide"));
  dialog->setWindowTitle(QStringLiteral("Connect your MCP client"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(20, 20, 20, 12);
  column->setSpacing(12);
  // The section is short: the text takes its own height on the dialog's background.
  auto* text = new MarkdownText(QString::fromUtf8(mcpClientGuideMarkdown()), 13);
  text->setParent(dialog);
  column->addWidget(text, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  dialog->resize(560, dialog->heightForWidth(560) > 0 ? dialog->heightForWidth(560) : 520);
  dialog->open();
  return dialog;
}

}  // namespace quorvex
