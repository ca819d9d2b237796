// SPDX-License-Identifier: MIT
// Which way the echo service sends, seen from outside: whether it starts echo helpers, and what
// the program's process and the helpers hold. Run inside a test network (scripts/testnet.sh),
// as nobody through tests/network/as-user.sh --helper, so that a helper with its file
// capability lies beside the echo service, or as root. The expectations follow from the
// network and the user: the helper serves exactly where datagram sockets are refused and the
// process is not root.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/network/echotest.h"
#include "tests/procstatus.h"

namespace {

// The kernel keeps the first 15 bytes of a program's name.
const std::string kHelperName = std::string("lumivane-icmp-helper").substr(0, 15);

// The process ids of this process's children: running, stopped or not yet reaped.
std::vector<std::string> Children() {
    std::vector<std::string> children;
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (ProcStatusField(pid, "PPid") == self) {
            children.push_back(pid);
        }
    }
    closedir(proc);
    return children;
}

class HelperNetworkTest : public EchoServiceTest {
protected:
    static bool HelperExpected() { return !s_network.pingRangeOpen && geteuid() != 0; }

    // One probe to the destination on `handle`; TRUE when the destination answered.
    static bool ProbeDestination(HANDLE handle) {
        Outcome o = EchoOn(handle, s_network.destination, 64, 5000, Bytes(32, 0x45));
        return o.replies == 1 && o.record.Status == IP_SUCCESS &&
               o.record.Address == s_network.destination;
    }
};

// The program's process holds no capability, whichever way it sends, unless it runs as root.
TEST_F(HelperNetworkTest, ProgramHoldsNoCapability) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "runs as root";
    }
    HANDLE handle = s_service.create();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
    EXPECT_TRUE(ProbeDestination(handle));
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_EQ(ProcStatusField("self", set), "0000000000000000") << set;
    }
    EXPECT_TRUE(s_service.close(handle));
}

// Given handles open at once, each is served by a helper of its own that holds no capability
// and runs as the program's user, where the helper is expected; elsewhere not one helper
// starts. Once the handles are closed no helper is left, not even one waiting to be reaped.
TEST_F(HelperNetworkTest, HelpersStartExactlyWhereNeededAndEndWithTheirHandles) {
    ASSERT_TRUE(Children().empty()) << "a child before the first handle";
    constexpr int kHandles = 3;
    std::vector<HANDLE> handles;
    for (int i = 0; i < kHandles; ++i) {
        handles.push_back(s_service.create());
        ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE) << "last error " << GetLastError();
    }
    for (HANDLE handle : handles) {
        EXPECT_TRUE(ProbeDestination(handle));
    }
    const std::vector<std::string> children = Children();
    if (HelperExpected()) {
        ASSERT_EQ(children.size(), static_cast<size_t>(kHandles));
        for (const std::string& pid : children) {
            EXPECT_EQ(ProcStatusField(pid, "Name"), kHelperName);
            EXPECT_EQ(ProcStatusField(pid, "Uid"), ProcStatusField("self", "Uid"));
            EXPECT_EQ(ProcStatusField(pid, "CapEff"), "0000000000000000");
            EXPECT_EQ(ProcStatusField(pid, "CapPrm"), "0000000000000000");
            EXPECT_EQ(ProcStatusField(pid, "NoNewPrivs"), "1");
        }
    } else {
        EXPECT_TRUE(children.empty()) << children.size() << " children, the first "
                                      << ProcStatusField(children.front(), "Name");
    }
    for (HANDLE handle : handles) {
        EXPECT_TRUE(s_service.close(handle));
    }
    EXPECT_TRUE(Children().empty());
}

}  // namespace
