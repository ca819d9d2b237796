// SPDX-License-Identifier: MIT
// The test network that scripts/testnet.sh builds, as its environment variables describe it to
// the command it runs in the client namespace.
#pragma once

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/icmpapi.h"

struct TestNetwork {
    std::vector<IPAddr> hops;  // The address answering at each hop; the last is the destination.
    std::vector<std::string> names;  // Each hop's reverse name; empty for none.
    std::set<size_t> silentHops;     // Hop numbers (from 1) whose routers send no time-exceeded.
    bool noEcho = false;             // The destination answers no echo requests.
    bool pingRangeOpen = false;      // Datagram sockets are permitted to every group.
    IPAddr destination = 0;
    std::string destinationName;
    IPAddr client = 0;
    IPAddr broadcast = 0;    // The broadcast address of the client's own link.
    IPAddr refused = 0;      // An address the first router answers with net-unreachable.
    IPAddr freeAddress = 0;  // An address on the client's own link that no node has.
    // The router (from 1) with an unreachable route to the destination; 0 for none.
    size_t unreachableRouter = 0;

    // Reads the description; FALSE, with the reason, when the process does not run inside a
    // test network.
    bool Load(std::string* why) {
        const char* hopText = std::getenv("LUMIVANE_TESTNET_HOPS");
        if (hopText == nullptr || *hopText == '\0') {
            *why = "not inside a test network: run through scripts/testnet.sh run -- COMMAND";
            return false;
        }
        std::istringstream hopWords(hopText);
        for (std::string word; hopWords >> word;) {
            hops.push_back(inet_addr(word.c_str()));
        }
        std::istringstream nameWords(Get("LUMIVANE_TESTNET_NAMES"));
        for (std::string word; nameWords >> word;) {
            names.push_back(word == "-" ? std::string() : word);
        }
        std::istringstream silentWords(Get("LUMIVANE_TESTNET_SILENT"));
        for (size_t hop; silentWords >> hop;) {
            silentHops.insert(hop);
        }
        noEcho = Get("LUMIVANE_TESTNET_NOECHO") == "1";
        pingRangeOpen = Get("LUMIVANE_TESTNET_PING_RANGE") == "open";
        destination = inet_addr(Get("LUMIVANE_TESTNET_DEST").c_str());
        destinationName = Get("LUMIVANE_TESTNET_DEST_NAME");
        client = inet_addr(Get("LUMIVANE_TESTNET_CLIENT").c_str());
        broadcast = inet_addr(Get("LUMIVANE_TESTNET_BROADCAST").c_str());
        refused = inet_addr(Get("LUMIVANE_TESTNET_REFUSED").c_str());
        freeAddress = inet_addr(Get("LUMIVANE_TESTNET_FREE").c_str());
        unreachableRouter = std::strtoul(Get("LUMIVANE_TESTNET_UNREACHABLE").c_str(), nullptr, 10);
        if (hops.size() < 4 || names.size() != hops.size() || hops.back() != destination) {
            *why = "the test network's description is incomplete";
            return false;
        }
        return true;
    }

    // Whether the node at this hop (from 1) answers a probe that reaches it.
    bool Answers(size_t hop) const {
        return hop == hops.size() ? !noEcho : silentHops.count(hop) == 0;
    }

    // Whether the probe of this hop (from 1) meets the unreachable route, so that the router
    // that has it answers with a destination-unreachable, not the node at the hop. That router
    // answers only a burst of five such probes at once, then one a second.
    bool MeetsUnreachableRoute(size_t hop) const {
        return unreachableRouter != 0 && hop >= unreachableRouter;
    }

    static std::string Get(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "";
    }
};

inline std::string DottedAddress(IPAddr address) {
    in_addr a;
    a.s_addr = address;
    return inet_ntoa(a);
}
