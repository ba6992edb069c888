// The one appearance every window draws in: the app's system / light / dark setting resolved to an
// `Appearance`.
//
// "system" follows the desktop's colour-scheme preference as the XDG desktop portal reports it
// (org.freedesktop.appearance color-scheme, read asynchronously and watched for changes); without a
// portal answer, or when it says "no preference", the lightness of the application's window palette
// decides: the palette the desktop gave the application, captured before this source sets its own and
// re-captured whenever someone else sets one. Once `driveApplicationPalette()` ran, the application
// palette follows the resolved appearance (see ApplicationPalette.h); palette changes the source made
// itself never feed back into "system". A change of the resolved appearance emits `appearanceChanged`
// once and repaints every widget of the application.
//
// Main thread only. `shared()` is made on first use and needs a live QGuiApplication; it lives until
// the application object is destroyed (it is the application's child).
//
//   AppearanceSource::shared().follow(this, [this](Appearance a) { applyColours(a); });
//   QColor ink = toQColor(palette.textPrimary, AppearanceSource::shared().appearance());
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QObject>
#include <QPalette>

#include <functional>
#include <optional>

class QDBusVariant;

namespace quorvex {

class AppearanceSource : public QObject {
  Q_OBJECT

 public:
  /// The user's choice; `system` is the default.
  enum class Setting { system, light, dark };

  [[nodiscard]] static AppearanceSource& shared();

  [[nodiscard]] Setting setting() const noexcept { return setting_; }
  /// Stores the choice and re-resolves; emits `appearanceChanged` only when the result differs.
  void setSetting(Setting setting);

  /// The resolved appearance.
  [[nodiscard]] Appearance appearance() const noexcept { return appearance_; }

  /// Sets the application style (Fusion with its own check boxes, ApplicationStyle.h) and from now on keeps the application palette equal to
  /// `applicationPalette(appearance())`. Needs a QApplication.
  void driveApplicationPalette();

  /// Calls `apply` now and after every change, as long as `context` lives.
  void follow(QObject* context, std::function<void(Appearance)> apply);

 signals:
  void appearanceChanged(quorvex::Appearance appearance);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  explicit AppearanceSource(QObject* parent);

  void watchPortal();
  void takePortalValue(const QVariant& value);
  void refresh();
  void applyPalette();
  [[nodiscard]] Appearance systemAppearance() const;

  Setting setting_ = Setting::system;
  Appearance appearance_ = Appearance::light;
  /// The portal's answer once it came and named a preference.
  std::optional<Appearance> portalPreference_;
  /// The desktop's palette: what the application had before this source set its own.
  QPalette desktopPalette_;
  bool drivesPalette_ = false;
  /// Set while the source changes the style or palette, so that the change events are not taken for
  /// the desktop's.
  bool applying_ = false;
};

}  // namespace quorvex

Q_DECLARE_METATYPE(quorvex::Appearance)
