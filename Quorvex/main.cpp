// The application entry: sets up the process, the log and the main window.
#include "DesignSystemComponents/ApplicationPalette.h"
#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/ThreadChecks.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
  quorvex::ignoreSigpipe();
  quorvex::markMainThread();

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvex"));
  QApplication::setApplicationVersion(QString::fromStdString(quorvex::applicationVersion()));
  QApplication::setDesktopFileName(QString::fromStdString(quorvex::bundleIdentifier()));
  quorvex::applyApplicationAppearance();

  try {
    quorvex::LogStore::configure(quorvex::applicationDataDirectory() / "Logs");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Quorvex: cannot open the log: %s\n", error.what());
  }
  const quorvex::Logger log(std::string(quorvex::kLogSubsystem), "App");
  log.notice("launch: version={}", quorvex::applicationVersion());

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Quorvex"));
  window.setMinimumSize(1020, 420);
  window.resize(1280, 800);
  window.show();

  return QApplication::exec();
}
