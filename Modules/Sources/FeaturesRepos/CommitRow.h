// One commit of the overview's commits section as a full-width button: short sha (with "HEAD" on the
// checked-out commit), the author's avatar, the subject with a one-line preview of the body, the author and line
// counts, the day and time labels, and a chevron. A click anywhere on it, or Space or Return while it
// has focus, emits clicked(). The section decides whether it shows keyboard focus.
//
//   auto* row = new CommitRow(commit, index == 0 && listsCheckedOutHead, clock);
#pragma once

#include "CoreDomain/GitValues.h"
#include "PlatformFoundation/Time.h"

#include <QAbstractButton>

#include <functional>

namespace quorvex {

class AuthorAvatar;

class CommitRow : public QAbstractButton {
 public:
  using Clock = std::function<Timestamp()>;

  /// `isHead`: the commit is the checked-out HEAD and carries the "HEAD" badge.
  CommitRow(CommitInfo commit, bool isHead, Clock clock, QWidget* parent = nullptr);

  [[nodiscard]] const CommitInfo& commit() const noexcept { return commit_; }
  [[nodiscard]] bool isHead() const noexcept { return isHead_; }
  void setShowsKeyboardFocus(bool shows);
  [[nodiscard]] bool showsKeyboardFocus() const noexcept { return showsKeyboardFocus_; }

  /// The texts as drawn, for tests: the day label, the time label and the subject line.
  [[nodiscard]] QString dayLabel() const;
  [[nodiscard]] QString timeLabel() const;
  [[nodiscard]] QString subjectLine() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  [[nodiscard]] int contentHeight() const;

  CommitInfo commit_;
  bool isHead_;
  Clock clock_;
  bool showsKeyboardFocus_ = false;
  AuthorAvatar* avatar_;
};

}  // namespace quorvex
