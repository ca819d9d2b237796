// SPDX-License-Identifier: MIT
// The run with the real engine and the real echo service, inside the test network's client
// namespace (scripts/testnet.sh): host texts that name addresses no trace may probe end the run
// idle, with no rows, and without one packet leaving the client: the namespace's own IP and
// ICMP counters stay as they were.
//
// Run inside the network: scripts/testnet.sh run -- run_network_test. Without the network's
// variables it skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/run/fakewindow.h"
#include "app/run/hoprun.h"
#include "tests/network/testnet.h"

namespace {

// The counters of /proc/net/snmp, which belong to the reading process's network namespace, by
// "Group.Name" ("Ip.OutRequests").
std::map<std::string, long long> Counters() {
    std::map<std::string, long long> counters;
    std::ifstream file("/proc/net/snmp");
    std::string names, values;
    while (std::getline(file, names) && std::getline(file, values)) {
        std::istringstream n(names), v(values);
        std::string group, name, value;
        n >> group;
        v >> value;        // The group again.
        group.pop_back();  // Its colon.
        while (n >> name && v >> value) {
            counters[group + "." + name] = std::atoll(value.c_str());
        }
    }
    return counters;
}

TEST(RunNetworkTest, AddressesThatMustNotBeProbedSendNothing) {
    if (TestNetwork::Get("LUMIVANE_TESTNET_HOPS").empty()) {
        GTEST_SKIP() << "not inside the test network (run through scripts/testnet.sh run)";
    }
    TestNetwork network;
    std::string why;
    ASSERT_TRUE(network.Load(&why)) << why;
    const std::string cases[] = {
        "0.0.0.0",         "255.255.255.255", "224.0.0.1",
        "239.255.255.255", "240.0.0.1",       DottedAddress(network.broadcast),
        "127.255.255.255", "0.1.2.3",
    };
    for (const std::string& host : cases) {
        SCOPED_TRACE(host);
        const std::map<std::string, long long> before = Counters();
        CFakeWindow window;
        window.m_host = host;
        window.OnStart();
        ASSERT_TRUE(window.PumpUntilRunEnded());
        EXPECT_EQ(window.m_table.GetItemCount(), 0);
        const std::map<std::string, long long> after = Counters();
        for (const char* counter : {"Ip.OutRequests", "Icmp.OutMsgs", "Icmp.OutEchos"}) {
            EXPECT_EQ(after.at(counter), before.at(counter)) << counter;
        }
    }

    // The counters do count: a trace of the first router sends at least its three probes (and
    // the engine may probe the hops after it side by side).
    const std::map<std::string, long long> before = Counters();
    CFakeWindow window;
    window.m_host = DottedAddress(network.hops[0]);
    window.OnStart();
    ASSERT_TRUE(window.PumpUntilRunEnded());
    EXPECT_EQ(window.m_table.GetItemCount(), 1);
    EXPECT_GE(Counters().at("Icmp.OutEchos") - before.at("Icmp.OutEchos"), 3);
}

}  // namespace
