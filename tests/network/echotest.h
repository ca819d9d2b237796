// SPDX-License-Identifier: MIT
// The set-up that the echo service's network suites share: the test network's description and
// the echo service loaded once for the whole suite, one request as the suites send it, and the
// ICMP messages they forge.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "icmp/packet.h"
#include "tests/network/echoservice.h"
#include "tests/network/testnet.h"

using Bytes = std::vector<BYTE>;

// A 16-bit field of a packet, in network byte order.
inline WORD Word(const BYTE* at) {
    return static_cast<WORD>((at[0] << 8) | at[1]);
}

inline void PutWord(BYTE* at, WORD value) {
    at[0] = static_cast<BYTE>(value >> 8);
    at[1] = static_cast<BYTE>(value);
}

// Puts a correct checksum into an ICMP message, or, with `good` false, a wrong one.
inline Bytes Checksummed(Bytes icmp, bool good = true) {
    PutWord(&icmp[2], 0);
    const WORD sum = icmp::Checksum(icmp.data(), icmp.size());
    PutWord(&icmp[2], good ? sum : static_cast<WORD>(sum ^ 0x5555));
    return icmp;
}

// An echo message of `type` (request or reply) with that identifier, sequence and data.
inline Bytes EchoMessage(BYTE type, WORD id, WORD seq, const Bytes& payload,
                         bool goodChecksum = true) {
    Bytes icmp;
    icmp::BuildEchoRequest(id, seq, payload.data(), payload.size(), false, &icmp);
    icmp[0] = type;
    return Checksummed(icmp, goodChecksum);
}

// What one request gave.
struct Outcome {
    DWORD replies = 0;
    DWORD lastError = 0;
    ICMP_ECHO_REPLY record{};
    Bytes echoed;  // The data the record's Data and DataSize point at.
    long long elapsedMs = 0;
};

// A suite of tests inside a test network (scripts/testnet.sh) with the echo service from beside
// the test. Each test fails at once, with the reason, when either is missing.
class EchoServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        s_ready = s_network.Load(&why) && s_service.Load();
        s_why = why.empty() ? "the echo service did not load from beside the test" : why;
    }

    void SetUp() override { ASSERT_TRUE(s_ready) << s_why; }

    // One request on a handle of its own, as the engine sends every probe.
    static Outcome Echo(IPAddr destination, BYTE ttl, DWORD timeoutMs,
                        const Bytes& data = Bytes(32, 0x45), DWORD replyRoom = 0) {
        HANDLE handle = s_service.create();
        EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
        Outcome outcome = EchoOn(handle, destination, ttl, timeoutMs, data, replyRoom);
        EXPECT_TRUE(s_service.close(handle));
        return outcome;
    }

    // One request on `handle`, with room for `replyRoom` bytes after the record (by default
    // the data and the 8 bytes an error may need).
    static Outcome EchoOn(HANDLE handle, IPAddr destination, BYTE ttl, DWORD timeoutMs,
                          const Bytes& data, DWORD replyRoom = 0) {
        IP_OPTION_INFORMATION options{};
        options.Ttl = ttl;
        const DWORD room = replyRoom != 0 ? replyRoom : static_cast<DWORD>(data.size() + 8);
        std::vector<BYTE> buffer(sizeof(ICMP_ECHO_REPLY) + room);
        Outcome outcome;
        SetLastError(0);
        auto start = std::chrono::steady_clock::now();
        outcome.replies = s_service.send(handle, destination, const_cast<BYTE*>(data.data()),
                                         static_cast<WORD>(data.size()), &options, buffer.data(),
                                         static_cast<DWORD>(buffer.size()), timeoutMs);
        outcome.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        outcome.lastError = GetLastError();
        if (outcome.replies == 1) {
            std::memcpy(&outcome.record, buffer.data(), sizeof(outcome.record));
            const BYTE* at = static_cast<const BYTE*>(outcome.record.Data);
            EXPECT_EQ(at, buffer.data() + sizeof(ICMP_ECHO_REPLY));
            if (at == buffer.data() + sizeof(ICMP_ECHO_REPLY)) {
                outcome.echoed.assign(at, at + outcome.record.DataSize);
            }
        }
        return outcome;
    }

    static inline TestNetwork s_network;
    static inline EchoService s_service;
    static inline bool s_ready = false;
    static inline std::string s_why;
};
