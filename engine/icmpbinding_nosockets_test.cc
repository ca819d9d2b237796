// The binding in a process that cannot get a socket when the first trace starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/icmptracer.h"
#include "engine/tracer_testing.h"
#include "platform/sockets.h"
#include "tests/fakes/scriptedicmp.h"

namespace {

// When the sockets service does not start, the binding fails although the echo service is right
// beside the executable, and it stays failed once sockets work again.
TEST(NoSocketsTest, FailsTheStartForGood) {
    // A descriptor limit at the lowest free descriptor leaves no room for the start's socket.
    const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    platform::SOCKETSINFO info{};
    const int start = platform::SocketsStartup(0x0101, &info);
    UnnotifiedTracer tracer;
    const BOOL first = tracer.TraceLoopback();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_NE(start, 0) << "the sockets start did not fail under the descriptor limit";
    EXPECT_FALSE(first);
    ASSERT_EQ(platform::SocketsStartup(0x0101, &info), 0);
    EXPECT_FALSE(tracer.TraceLoopback());
    EXPECT_FALSE(g_icmpBinding.Load());
    EXPECT_EQ(scripted::CreateFileCalls(), 0);
}

}  // namespace
