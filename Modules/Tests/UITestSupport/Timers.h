// Firing a pending timer at once, so a timer test drives time instead of waiting out a real interval
// (which a loaded machine stretches). Find the timer, check that it is active and its interval, fire it.
//
//   auto* reset = button.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
//   ASSERT_TRUE(testing::fireNow(*reset));
#pragma once

class QTimer;

namespace quorvex::testing {

/// Delivers the active timer's timeout now, as if its interval had just passed (a single-shot timer
/// stops first, as it would); false, and nothing happens, when the timer is not active.
bool fireNow(QTimer& timer);

}  // namespace quorvex::testing
