// SPDX-License-Identifier: MIT
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace {

bool Readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// Both signals become a readable descriptor instead of ending the process; taking the requests
// empties it, and a second watch gives the same descriptor.
TEST(EndRequests, SignalsBecomeReadableRequests) {
    int fd = -1;
    ASSERT_TRUE(platform::WatchEndRequests(&fd));
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Readable(fd));
    EXPECT_FALSE(platform::TakeEndRequests(fd));
    for (int sig : {SIGTERM, SIGINT}) {
        ASSERT_EQ(raise(sig), 0);
        EXPECT_TRUE(Readable(fd)) << sig;
        EXPECT_TRUE(platform::TakeEndRequests(fd)) << sig;
        EXPECT_FALSE(Readable(fd)) << sig;
    }
    raise(SIGTERM);
    raise(SIGTERM);
    EXPECT_TRUE(platform::TakeEndRequests(fd));
    EXPECT_FALSE(platform::TakeEndRequests(fd));

    int again = -1;
    ASSERT_TRUE(platform::WatchEndRequests(&again));
    EXPECT_EQ(again, fd);
}

}  // namespace
