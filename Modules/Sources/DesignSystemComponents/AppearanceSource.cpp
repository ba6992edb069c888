/*
 * Resolves one light or dark appearance from the user's setting, the portal's preference and the
 * lightness of the desktop's palette, and pushes the result to the application. Setting changes,
 * portal answers and foreign palette changes each update their own stored input and then meet in
 * refresh(), which does nothing unless the result differs. On a difference it stores the
 * appearance, sets the palette, emits the signal and repaints, in that order. The applying_ flag
 * breaks the loop that would arise because setting the palette itself raises the event the filter
 * listens for.
 */
#include "DesignSystemComponents/AppearanceSource.h"

#include "DesignSystemComponents/ApplicationPalette.h"
#include "DesignSystemComponents/ApplicationStyle.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QWidget>

namespace quorvex {

namespace {

constexpr auto portalService = "org.freedesktop.portal.Desktop";
constexpr auto portalPath = "/org/freedesktop/portal/desktop";
constexpr auto portalInterface = "org.freedesktop.portal.Settings";
constexpr auto appearanceGroup = "org.freedesktop.appearance";
constexpr auto colorSchemeKey = "color-scheme";

/// Settings.Read wraps the value in one more variant than SettingChanged does.
QVariant unwrapped(QVariant value) {
  // Peels off as many wrappers as there are, so one function serves both sources: a variant
  // holding a variant holding 1 ends as 1, and a plain 1 passes through untouched.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

AppearanceSource& AppearanceSource::shared() {
  // The QPointer turns null when the application object deletes its child, so a call under a later
  // application object builds a fresh source instead of returning a dangling one.
  static QPointer<AppearanceSource> instance;
  if (!instance) {
    Q_ASSERT(QCoreApplication::instance() && "AppearanceSource needs a QGuiApplication");
    instance = new AppearanceSource(QCoreApplication::instance());
  }
  return *instance;
}

AppearanceSource::AppearanceSource(QObject* parent) : QObject(parent) {
  // Captured before systemAppearance() runs, which reads it: no portal answer can exist yet, so
  // the first appearance comes from this palette's lightness.
  desktopPalette_ = QGuiApplication::palette();
  appearance_ = systemAppearance();
  // A filter on the application object sees the events of other objects too, which is why
  // eventFilter() compares `watched` first.
  qApp->installEventFilter(this);
  watchPortal();
}

void AppearanceSource::setSetting(Setting setting) {
  setting_ = setting;
  refresh();
}

void AppearanceSource::driveApplicationPalette() {
  Q_ASSERT(qobject_cast<QApplication*>(QCoreApplication::instance()) && "the application palette needs a QApplication");
  if (drivesPalette_) {
    return;
  }
  // Set before applyPalette() below, which returns at once while this is false.
  drivesPalette_ = true;
  // A style switch can make Qt re-resolve the application palette; the flag keeps eventFilter()
  // from storing that result as the desktop's.
  applying_ = true;
  // Fusion draws every standard widget from the palette; the desktop's style may not.
  QApplication::setStyle(new ApplicationStyle);
  applying_ = false;
  applyPalette();
}

void AppearanceSource::applyPalette() {
  if (!drivesPalette_) {
    return;
  }
  const QPalette wanted = applicationPalette(appearance_);
  // Skipping an equal palette spares the widgets a needless change event and makes repeated calls
  // harmless, as when refresh() has already applied it and eventFilter() calls again.
  if (QGuiApplication::palette() == wanted) {
    return;
  }
  applying_ = true;
  QApplication::setPalette(wanted);
  applying_ = false;
}

void AppearanceSource::follow(QObject* context, std::function<void(Appearance)> apply) {
  // The direct call has to come first, because the next line moves `apply` into the connection.
  // With `context` as receiver, Qt drops the connection when that object is destroyed.
  apply(appearance_);
  connect(this, &AppearanceSource::appearanceChanged, context, [apply = std::move(apply)](Appearance a) { apply(a); });
}

bool AppearanceSource::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !applying_) {
    const QPalette current = QGuiApplication::palette();
    // A palette equal to ours is ours coming back (a re-resolution), not the desktop's.
    if (!drivesPalette_ || current != applicationPalette(appearance_)) {
      desktopPalette_ = current;
      refresh();
      // Someone else's palette is replaced by ours even when the appearance stayed.
      applyPalette();
    }
  }
  return QObject::eventFilter(watched, event);
}

void AppearanceSource::watchPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return;
  }
  // Subscribed before the read is sent, so that a preference changed in between is still reported.
  bus.connect(portalService, portalPath, portalInterface, "SettingChanged", this,
              SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, "Read");
  read << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(colorSchemeKey);
  // Asynchronous: the first paint does not wait for the portal; a late answer repaints.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  // An error, such as no portal running, leaves the preference unset and the palette's lightness
  // in charge. The watcher is released with deleteLater() because it is still emitting here.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QVariant> reply = *w;
    if (!reply.isError()) {
      takePortalValue(reply.value());
    }
    w->deleteLater();
  });
}

void AppearanceSource::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group == QLatin1String(appearanceGroup) && key == QLatin1String(colorSchemeKey)) {
    takePortalValue(value.variant());
  }
}

void AppearanceSource::takePortalValue(const QVariant& value) {
  // 0 no preference, 1 prefer dark, 2 prefer light.
  switch (unwrapped(value).toUInt()) {
    case 1:
      portalPreference_ = Appearance::dark;
      break;
    case 2:
      portalPreference_ = Appearance::light;
      break;
    default:
      portalPreference_.reset();
      break;
  }
  refresh();
}

Appearance AppearanceSource::systemAppearance() const {
  if (portalPreference_) {
    return *portalPreference_;
  }
  const QColor window = desktopPalette_.color(QPalette::Window);
  // A window colour of #202020 has lightness 0.125 and counts as dark, #f0f0f0 has about 0.94 and
  // counts as light; exactly 0.5 is light.
  return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

void AppearanceSource::refresh() {
  Appearance next = Appearance::light;
  switch (setting_) {
    case Setting::system:
      next = systemAppearance();
      break;
    case Setting::light:
      next = Appearance::light;
      break;
    case Setting::dark:
      next = Appearance::dark;
      break;
  }
  if (next == appearance_) {
    return;
  }
  // Stored before the calls below: applyPalette() builds its palette from it, and slots that ask
  // appearance() must get the new value.
  appearance_ = next;
  applyPalette();
  emit appearanceChanged(next);
  // Custom-painted widgets read the appearance only in paintEvent(), so they need an explicit
  // update. Without a QApplication there are no widgets to walk.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    for (QWidget* widget : QApplication::allWidgets()) {
      widget->update();
    }
  }
}

}  // namespace quorvex
