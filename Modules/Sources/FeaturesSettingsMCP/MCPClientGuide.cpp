#include "FeaturesSettingsMCP/MCPClientGuide.h"

#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

double widestCodeLine(QTextFrame* frame, double indent) {
  double widest = 0;
  for (QTextFrame* child : frame->childFrames()) {
    const QTextFrameFormat format = child->frameFormat();
    const double inset = indent + format.leftMargin() + format.rightMargin() + 2 * (format.padding() + format.border());
    if (format.intProperty(markdownFrameKindProperty) == static_cast<int>(MarkdownFrameKind::codeBlock)) {
      for (auto it = child->begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        if (!block.isValid()) continue;
        double line = 0;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
          const QTextFragment part = fragment.fragment();
          line += QFontMetricsF(part.charFormat().font()).horizontalAdvance(part.text());
        }
        widest = std::max(widest, line + inset + block.blockFormat().leftMargin() + block.blockFormat().rightMargin());
      }
    }
    widest = std::max(widest, widestCodeLine(child, inset));
  }
  return widest;
}

/// The width at which no line of the text's code blocks is broken; 0 without code blocks.
int unbrokenCodeWidth(const MarkdownText& text) {
  const double widest = widestCodeLine(text.document()->rootFrame(), 0);
  // A pixel to spare: the parts measured apart may come out a little narrower than laid out together.
  return widest > 0 ? static_cast<int>(std::ceil(widest)) + 1 : 0;
}

}  // namespace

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
  // As wide as its commands: a command broken inside a path cannot be read as one.
  const QMargins margins = column->contentsMargins();
  const int width = std::max(560, unbrokenCodeWidth(*text) + margins.left() + margins.right());
  dialog->setMinimumWidth(width);
  dialog->resize(width, dialog->heightForWidth(width) > 0 ? dialog->heightForWidth(width) : 520);
  dialog->open();
  return dialog;
}

}  // namespace quorvex
