// The one-line notice shown instead of diff text for a binary file: a document symbol, the file's
// path (monospaced, cut in the middle when it does not fit) and "Binary file " with the status word,
// on the subtle fill. Custom painted; main thread only.
//
//   auto* row = new BinaryFilePlaceholderRow(file);   // "assets/logo.png  Binary file changed"
#pragma once

#include "CoreDomain/DiffModel.h"

#include <QWidget>

namespace quorvex {

class BinaryFilePlaceholderRow : public QWidget {
 public:
  explicit BinaryFilePlaceholderRow(const DiffFile& file, QWidget* parent = nullptr);

  [[nodiscard]] QString pathText() const { return path_; }
  [[nodiscard]] QString captionText() const { return caption_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString path_;
  QString caption_;
};

}  // namespace quorvex
