// One AI finding in a comment thread under a diff line: the severity's badge, the body rendered as
// Markdown (13 points), and a caption with the line and the severity ("line 42 · warning"), on the
// severity's tint at 8 % with a bar of the tint down the leading edge. While the pointer is over the
// row a copy button shows in its top-right corner; it puts the finding's Markdown block on the
// clipboard. Read-only. Main thread only.
//
//   auto* row = new AIFindingRowView(finding);
#pragma once

#include "CoreDomain/Findings.h"
#include "DesignSystemComponents/HoverRevealOverlay.h"

#include <QString>

class QLabel;

namespace quorvex {

class CopyButton;
class MarkdownText;

class AIFindingRowView : public HoverRevealOverlay {
 public:
  explicit AIFindingRowView(Comment comment, QWidget* parent = nullptr);

  [[nodiscard]] const Comment& comment() const noexcept { return comment_; }
  /// The text the copy button puts on the clipboard: the finding's Markdown block.
  [[nodiscard]] QString copiedText() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

  // The parts, for tests.
  [[nodiscard]] CopyButton* copyButton() const noexcept { return copy_; }
  [[nodiscard]] MarkdownText* bodyText() const noexcept { return body_; }
  [[nodiscard]] QLabel* captionLabel() const noexcept { return caption_; }

 private:
  AIFindingRowView(Comment comment, QWidget* content, QWidget* overlay, QWidget* parent);

  Comment comment_;
  QWidget* content_;
  MarkdownText* body_ = nullptr;
  QLabel* caption_ = nullptr;
  CopyButton* copy_ = nullptr;
};

}  // namespace quorvex
