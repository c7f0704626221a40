// The stop request on POSIX: SIGINT, SIGTERM and SIGHUP set the flag instead of ending the
// process, and only the program clears it.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/stop_request.h"

namespace {

TEST(StopRequest, EachStopSignalSetsTheFlagAndTheProcessGoesOn) {
  platform::InstallStopHandlers();
  platform::InstallStopHandlers();  // a second call changes nothing
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    platform::ClearStopRequest();
    EXPECT_FALSE(platform::StopRequested());
    ASSERT_EQ(raise(signal_number), 0);
    EXPECT_TRUE(platform::StopRequested());
    EXPECT_TRUE(platform::StopRequested()) << "reading the flag must not clear it";
  }
  platform::ClearStopRequest();
  EXPECT_FALSE(platform::StopRequested());
  platform::RequestStop();
  EXPECT_TRUE(platform::StopRequested());
  platform::ClearStopRequest();
}

}  // namespace
