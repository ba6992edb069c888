#include "UITestSupport/Timers.h"

#include <QMetaObject>
#include <QTimer>

namespace quorvex::testing {

bool fireNow(QTimer& timer) {
  if (!timer.isActive()) return false;
  if (timer.isSingleShot()) timer.stop();
  // timeout() is a private signal: only the meta-object may emit it from here.
  return QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
}

}  // namespace quorvex::testing
