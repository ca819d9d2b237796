// SPDX-License-Identifier: MIT
// The binding in a process that cannot get a socket when the first trace starts.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <optional>

#include "tests/windows/socketsdouble.h"
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "engine/icmptracer.h"
#include "engine/tracer_testing.h"
#include "platform/sockets.h"
#include "tests/fakes/scriptedicmp.h"

namespace {

#ifdef _WIN32
// Windows Sockets that cannot start, as on a system whose network stack is not ready.
class SocketsRefusal {
public:
    SocketsRefusal() { m_sockets.emplace(WSASYSNOTREADY); }

    bool InPlace() const { return m_sockets && m_sockets->IsInPlace(); }
    void End() { m_sockets.reset(); }

private:
    std::optional<testing_windows::CSocketsDouble> m_sockets;
};
#else
// A descriptor limit at the lowest free descriptor leaves no room for the start's socket.
class SocketsRefusal {
public:
    SocketsRefusal() {
        const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0) {
            return;
        }
        close(lowestFree);
        if (getrlimit(RLIMIT_NOFILE, &m_saved) != 0) {
            return;
        }
        rlimit tight = m_saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        m_inPlace = setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~SocketsRefusal() { End(); }
    SocketsRefusal(const SocketsRefusal&) = delete;
    SocketsRefusal& operator=(const SocketsRefusal&) = delete;

    bool InPlace() const { return m_inPlace; }
    void End() {
        if (m_inPlace) {
            setrlimit(RLIMIT_NOFILE, &m_saved);
            m_inPlace = false;
        }
    }

private:
    rlimit m_saved{};
    bool m_inPlace = false;
};
#endif

// When the sockets service does not start, the binding fails although the echo service is right
// beside the executable, and it stays failed once sockets work again.
TEST(NoSocketsTest, FailsTheStartForGood) {
    SocketsRefusal refusal;
    ASSERT_TRUE(refusal.InPlace());
    platform::SOCKETSINFO info{};
    const int start = platform::SocketsStartup(0x0101, &info);
    UnnotifiedTracer tracer;
    const BOOL first = tracer.TraceLoopback();
    refusal.End();

    ASSERT_NE(start, 0) << "the sockets start did not fail";
    EXPECT_FALSE(first);
    ASSERT_EQ(platform::SocketsStartup(0x0101, &info), 0);
    EXPECT_FALSE(tracer.TraceLoopback());
    EXPECT_FALSE(g_icmpBinding.Load());
    EXPECT_EQ(scripted::CreateFileCalls(), 0);
}

}  // namespace
