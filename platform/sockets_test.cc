// SPDX-License-Identifier: MIT
// The sockets start and the name services, against the loopback address and the hosts file.
#include "platform/sockets.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include "tests/windows/socketsdouble.h"
#else
#include <arpa/inet.h>
#endif

#include <cstring>
#include <string>

namespace platform {
namespace {

#ifdef _WIN32
// Windows Sockets answer name lookups only once started; the program starts them before its
// first lookup, and so does this test, for the whole run.
class StartedSockets : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(SocketsStartup(0x0101, &m_info), 0); }
    void TearDown() override { SocketsCleanup(); }

private:
    SOCKETSINFO m_info{};
};

const auto* const g_startedSockets = ::testing::AddGlobalTestEnvironment(new StartedSockets);
#endif

// Parsing follows the classic sockets call, short forms and octal and hexadecimal parts
// included; what is not an address, and the broadcast address, give INADDR_NONE.
TEST(SocketsTest, ParsesDottedAddresses) {
    struct Case {
        const char* text;
        DWORD hostOrder;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"198.18.0.254", 0xC61200FE},
        {"0.0.0.0", 0},
        {"127.1", 0x7F000001},
        {"10.1.2", 0x0A010002},
        {"10", 0x0000000A},
        {"0x7f.0.0.1", 0x7F000001},
        {"010.0.0.1", 0x08000001},
        {"255.255.255.255", 0xFFFFFFFF},
        {"256.0.0.1", 0xFFFFFFFF},
        {"1.2.3.4.5", 0xFFFFFFFF},
        {"1.2.3.", 0xFFFFFFFF},
        {"localhost", 0xFFFFFFFF},
        {"", 0xFFFFFFFF},
        {"-1", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDottedAddress(c.text), htonl(c.hostOrder)) << '"' << c.text << '"';
    }
    EXPECT_EQ(ParseDottedAddress(nullptr), INADDR_NONE);
}

TEST(SocketsTest, ResolvesNamesFromTheHostsFile) {
    DWORD address = 0;
    ASSERT_TRUE(ResolveHostName("localhost", &address));
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
}

// A name under the reserved .invalid domain never resolves; the failure is a sockets error code.
TEST(SocketsTest, FailsOnNamesThatDoNotResolve) {
    DWORD address = 0;
    SetLastError(0);
    EXPECT_FALSE(ResolveHostName("no-such-host.invalid", &address));
    const DWORD error = GetLastError();
    EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_RECOVERY ||
                error == WSANO_DATA)
        << error;
}

// The official name of 127.0.0.1 from the hosts file, cut to the buffer with its NUL.
TEST(SocketsTest, LooksUpNamesCutToTheBuffer) {
    struct Case {
        size_t size;
        const char* name;
    };
    const Case cases[] = {
        {256, "localhost"}, {10, "localhost"}, {9, "localhos"}, {5, "loca"}, {1, ""},
    };
    for (const Case& c : cases) {
        char name[256];
        std::memset(name, 'x', sizeof(name));
        EXPECT_TRUE(LookupHostName(htonl(INADDR_LOOPBACK), name, c.size)) << c.size;
        EXPECT_STREQ(name, c.name) << c.size;
    }
    char untouched[4] = {'x', 'x', 'x', '\0'};
    EXPECT_TRUE(LookupHostName(htonl(INADDR_LOOPBACK), untouched, 0));
    EXPECT_STREQ(untouched, "xxx") << "a buffer of size 0 is not written";
}

// The start grants the version asked for, up to 2.2, and (on Linux, whose start is the
// project's own) refuses anything older than 1.1; each start is ended by one clean-up.
TEST(SocketsTest, StartsForVersionOnePointOneAndLater) {
    struct Case {
        WORD requested;
        int result;
        WORD granted;
    };
    const Case cases[] = {
        {0x0101, 0, 0x0101},
        {0x0202, 0, 0x0202},
#ifndef _WIN32
        {0x0303, 0, 0x0202},
        {0x0001, static_cast<int>(WSAVERNOTSUPPORTED), 0},
        {0x0000, static_cast<int>(WSAVERNOTSUPPORTED), 0},
#endif
    };
    for (const Case& c : cases) {
        SOCKETSINFO info{};
        EXPECT_EQ(SocketsStartup(c.requested, &info), c.result) << std::hex << c.requested;
        if (c.result == 0) {
            EXPECT_EQ(info.wVersion, c.granted) << std::hex << c.requested;
            EXPECT_EQ(info.wHighVersion, 0x0202);
            EXPECT_EQ(SocketsCleanup(), 0);
        }
    }
}
// The start-up check passes where the service grants version 1.1, and leaves it started.
TEST(SocketsTest, StartupCheckPassesForVersionOnePointOne) {
    EXPECT_TRUE(CheckSocketsStartup());
    EXPECT_EQ(SocketsCleanup(), 0) << "the check's own start, ended here";
}

#ifdef _WIN32
// Given a service that does not start, the check fails at once, without a clean-up; given one
// that starts with another version than 1.1, it ends that start with one clean-up and fails.
TEST(SocketsTest, StartupCheckFailsWhereSocketsCannotStart) {
    struct Case {
        int result;
        WORD granted;
        BOOL passes;
        int cleanups;
    };
    const Case cases[] = {
        {WSASYSNOTREADY, 0, FALSE, 0}, {WSAVERNOTSUPPORTED, 0, FALSE, 0},
        {0, 0x0202, FALSE, 1},         {0, 0x0001, FALSE, 1},
        {0, 0x0101, TRUE, 0},
    };
    testing_windows::CSocketsDouble sockets;
    ASSERT_TRUE(sockets.IsInPlace());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.result << ", version " << c.granted);
        sockets.Answer(c.result, c.granted);
        EXPECT_EQ(CheckSocketsStartup(), c.passes);
        EXPECT_EQ(sockets.GetCleanups(), c.cleanups);
    }
}
#endif

}  // namespace
}  // namespace platform
