// Where the resource subscriptions send their change notices. The server assembly implements it: it
// sends "notifications/resources/updated" with params {"uri": <uri>} to the open session whose
// connection id is the subscriber, and does nothing when no such session is open.
#pragma once

#include "PlatformFoundation/Uuid.h"

#include <string>

namespace quorvex {

class MCPReadNotificationSink {
 public:
  virtual ~MCPReadNotificationSink() = default;
  /// Called from the subscriptions' observation jobs, several at once; blocks until the notice is
  /// handed on. Must not throw: a notice that cannot be sent is dropped.
  virtual void resourceUpdated(const std::string& uri, const Uuid& subscriberID) = 0;

 protected:
  MCPReadNotificationSink() = default;
  MCPReadNotificationSink(const MCPReadNotificationSink&) = default;
  MCPReadNotificationSink& operator=(const MCPReadNotificationSink&) = default;
};

}  // namespace quorvex
