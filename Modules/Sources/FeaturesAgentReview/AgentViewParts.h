// Small pieces the agent review views are drawn with: labels in a token font and ink that follow the
// appearance, bare columns and rows, a dialog's "Cancel", a refresh deferred to the event loop, a
// tinted symbol in a fixed frame, a hairline divider and the small switch of the settings rows. Main
// thread only.
#pragma once

#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace quorvex {

/// The role's colour in the current appearance.
[[nodiscard]] QColor inkOf(Palette::Role role);

/// A label in `font` and the role's ink, following the appearance; plain text.
QLabel* makeLabel(const QString& text, const FontDescriptor& font, Palette::Role ink, QWidget* parent = nullptr);
/// Gives an existing label the font and ink.
void styleLabel(QLabel* label, const FontDescriptor& font, Palette::Role ink);

/// A column (or row) laid out in `owner` without margins.
QVBoxLayout* columnIn(QWidget* owner, int spacing);
QHBoxLayout* rowIn(QWidget* owner, int spacing);

/// A dialog's "Cancel" button: rejects the dialog, never the default.
QPushButton* makeCancelButton(QDialog* dialog, const char* objectName);

/// Runs `refresh` once on the next turn of the event loop, however often it is asked for before.
class DeferredRefresh {
 public:
  DeferredRefresh(QObject* context, std::function<void()> refresh)
      : context_(context), refresh_(std::move(refresh)) {}
  void request();

 private:
  QObject* context_;
  std::function<void()> refresh_;
  bool scheduled_ = false;
};

/// A symbol of `pointSize` tinted in the role's ink, centred in a frame `frameWidth` wide.
class AgentSymbolView : public QWidget {
 public:
  AgentSymbolView(std::string symbol, double pointSize, Palette::Role ink, double frameWidth, QWidget* parent = nullptr);
  void setSymbol(std::string symbol);
  [[nodiscard]] const std::string& symbol() const noexcept { return symbol_; }
  /// Turns the drawing about its centre (degrees).
  void setRotation(double degrees);
  [[nodiscard]] double rotation() const noexcept { return rotation_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  double pointSize_;
  Palette::Role ink_;
  double frameWidth_;
  double rotation_ = 0;
};

/// A one-pixel line in palette `border`, horizontal.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvex
