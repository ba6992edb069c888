// File modes that bind the test even when it runs as root: root's capabilities to read, write and
// search past modes are taken from one thread of its own, which runs the body. Linux keeps
// capabilities per thread, and the threads the body starts inherit the reduced set, so the rest of
// the test binary keeps root's rights.
//
//   std::filesystem::permissions(folder, std::filesystem::perms::owner_read | owner_exec);
//   runBoundByFileModes([&] { EXPECT_THROW(writeInto(folder), std::filesystem::filesystem_error); });
#pragma once

#include <functional>

namespace quorvex::testing {

/// Runs `body` on a new thread without CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER, and
/// rethrows what it throws. Without root those rights are absent anyway. Fails the test (and skips
/// `body`) when the capabilities cannot be dropped.
void runBoundByFileModes(const std::function<void()>& body);

}  // namespace quorvex::testing
