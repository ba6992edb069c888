#include "FeaturesSettingsMCP/MCPClientGuide.h"

#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

double advance(const QTextFragment& part) {
  return QFontMetricsF(part.charFormat().font()).horizontalAdvance(part.text());
}

/// The widest line of a code block, and the widest inline code span, under `frame`, with what stands
/// beside them.
double widestCode(QTextFrame* frame, double indent) {
  double widest = 0;
  const bool codeBlock =
      frame->frameFormat().intProperty(markdownFrameKindProperty) == static_cast<int>(MarkdownFrameKind::codeBlock);
  for (auto it = frame->begin(); !it.atEnd(); ++it) {
    if (QTextFrame* child = it.currentFrame()) {
      const QTextFrameFormat format = child->frameFormat();
      widest = std::max(widest, widestCode(child, indent + format.leftMargin() + format.rightMargin() +
                                                      2 * (format.padding() + format.border())));
      continue;
    }
    const QTextBlock block = it.currentBlock();
    if (!block.isValid()) continue;
    const double margins = indent + block.blockFormat().leftMargin() + block.blockFormat().rightMargin() +
                           block.blockFormat().indent() * block.document()->indentWidth();
    double line = 0;
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextFragment part = fragment.fragment();
      if (codeBlock) {
        line += advance(part);
      } else if (part.charFormat().fontFixedPitch()) {
        widest = std::max(widest, advance(part) + margins);
      }
    }
    if (codeBlock) widest = std::max(widest, line + margins);
  }
  return widest;
}

/// The width at which no line of the text's code blocks, and no inline code span, is broken; 0
/// without code.
int unbrokenCodeWidth(const MarkdownText& text) {
  const double widest = widestCode(text.document()->rootFrame(), 0);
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
  // As wide as its commands and code spans: code broken inside a path cannot be read as one.
  const QMargins margins = column->contentsMargins();
  const int width = std::max(560, unbrokenCodeWidth(*text) + margins.left() + margins.right());
  dialog->setMinimumWidth(width);
  dialog->resize(width, dialog->heightForWidth(width) > 0 ? dialog->heightForWidth(width) : 520);
  // The Close button, not the read-only text, takes the focus: no caret in the text, and Enter closes.
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setDefault(true);
  close->setFocus(Qt::OtherFocusReason);
  dialog->open();
  return dialog;
}

}  // namespace quorvex
