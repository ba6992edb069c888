// A disc with a person's initials, coloured by the avatar swatch their identity picks (the author's
// e-mail address; the name when there is none). The initials are 11-pixel semibold whatever the
// diameter, and are not scaled down when they are wider than the disc.
//
//   auto* avatar = new AuthorAvatar(commit.authorName, commit.authorEmail, 28);
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace quorvex {

/// The initials of a display name: the first character (grapheme cluster) of each of the first two parts
/// between white space and full stops, upper-cased by the Unicode default mapping; "?" when there is no
/// part. "alpha.beta gamma" → "AB", "  " → "?".
[[nodiscard]] QString authorInitials(const QString& name);

class AuthorAvatar : public QWidget {
 public:
  /// Without `identity` the name picks the swatch.
  AuthorAvatar(QString name, std::optional<QString> identity, double diameter, QWidget* parent = nullptr);

  [[nodiscard]] const QString& name() const noexcept { return name_; }
  [[nodiscard]] const QString& identity() const noexcept { return identity_; }
  [[nodiscard]] double diameter() const noexcept { return diameter_; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  QString identity_;
  double diameter_;
};

}  // namespace quorvex
