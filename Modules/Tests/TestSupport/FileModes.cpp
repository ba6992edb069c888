/*
 * Runs a test body on a short-lived thread that has first given up its overriding capabilities,
 * then carries the outcome, an error number or an exception, back to the caller after the join.
 */
#include "TestSupport/FileModes.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

namespace quorvex::testing {

namespace {

/// On the calling thread only (the raw system call, not a library that spreads it to every thread).
bool dropFileModeOverrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // All three numbers are below 32, so they lie in the first of the two data words.
  const unsigned overrides = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER);
  data[0].effective &= ~overrides;
  data[0].permitted &= ~overrides;
  data[0].inheritable &= ~overrides;
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

void runBoundByFileModes(const std::function<void()>& body) {
  std::exception_ptr thrown;
  bool dropped = false;
  int error = 0;
  std::thread bound([&] {
    dropped = dropFileModeOverrides();
    if (!dropped) {
      // Saved here because errno belongs to this thread.
      error = errno;
      return;
    }
    try {
      body();
    } catch (...) {
      // An exception leaving the thread's function would end the process.
      thrown = std::current_exception();
    }
  });
  bound.join();
  if (!dropped) {
    ADD_FAILURE() << "cannot drop the capabilities that override file modes: " << std::strerror(error);
    return;
  }
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace quorvex::testing
