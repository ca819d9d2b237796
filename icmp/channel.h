// SPDX-License-Identifier: MIT
// The ways the echo service can send echo requests, behind one small interface.
//
// An echo handle owns one channel. Each way of sending (a path) opens channels of its own kind:
// an unprivileged ICMP datagram socket, a raw ICMP socket, or an echo helper process that holds
// the raw socket in the process's place. The entry points pick one path for the whole process when
// the first handle is opened and never show which one it is. Internal to the echo service
// library.
//
// Thread-safety: a channel is used by one thread at a time; different channels, on different
// threads, do not disturb each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "icmp/packet.h"
#include "platform/types.h"

namespace icmp {

// One echo request, its options already checked.
struct EchoRequest {
    IPAddr destination;  // Network byte order; a unicast address.
    const BYTE* data;    // May be null when size is 0.
    size_t size;
    BYTE ttl;  // 1-255; 0 for the system's default.
    BYTE tos;
    bool dontFragment;
    DWORD timeoutMs;
};

// The answer to a request: where it came from, what it says, and when.
struct EchoAnswer {
    ParsedAnswer parsed;  // parsed.data points into the channel's buffer until its next use.
    DWORD roundTripMs = 0;
};

class EchoChannel {
public:
    virtual ~EchoChannel() = default;

    // Sends one request and waits for its answer until the time-out has passed. IP_SUCCESS
    // when an answer came, with it in `answer` (answer->parsed.status tells which kind); else
    // the nonzero status of the failure: IP_REQ_TIMED_OUT when nothing answered in time, or at
    // once the status of a request that could not be sent.
    virtual DWORD Exchange(const EchoRequest& request, EchoAnswer* answer) = 0;
};

// Opens a channel of one path; null with an errno value in `error` when it cannot.
typedef std::unique_ptr<EchoChannel> (*OpenChannelFn)(int* error);

std::unique_ptr<EchoChannel> OpenDatagramChannel(int* error);
std::unique_ptr<EchoChannel> OpenRawChannel(int* error);
// Starts an echo helper (icmp/helperprotocol.h) from the echo service's own folder. A missing
// helper gives ENOENT, one without its capability EPERM.
std::unique_ptr<EchoChannel> OpenHelperChannel(int* error);

// What the two socket paths share: one ICMP socket per channel, a receive buffer that no
// answer overflows, and the request itself: options, send, and the wait until the answer or
// the deadline. A path supplies the socket, the identifiers and the reading of answers.
class SocketChannel : public EchoChannel {
public:
    ~SocketChannel() override;

    DWORD Exchange(const EchoRequest& request, EchoAnswer* answer) final;

    // Opens the path's socket; 0, or the errno value of the failure.
    virtual int Open() = 0;

    // From now on a wait for an answer also ends, with IP_GENERAL_FAILURE, when `fd` hangs up:
    // for the echo helper, whose requests come from a peer that may go away at any time. -1
    // (the default) watches nothing.
    void EndWaitsOnHangUp(int fd) { m_hangUpFd = fd; }

protected:
    // `kernelChecksums`: the kernel computes the request's checksum itself.
    explicit SocketChannel(bool kernelChecksums);

    // The identifier that goes into a request's header.
    virtual WORD RequestIdentifier() const = 0;
    // The identifier that answers to this channel's requests carry, once a request has been
    // sent; FALSE when it cannot be known.
    virtual bool AnswerIdentifier(WORD* id) = 0;
    // Reads every answer queued on the socket; TRUE at the first that answers `expected`, with
    // it in `parsed`.
    virtual bool ReadAnswers(const ExpectedEcho& expected, ParsedAnswer* parsed) = 0;

    // A random start for the process's identifiers and sequence numbers, so that two processes
    // rarely use the same ones.
    static uint32_t RandomSeed();

    // The largest IPv4 packet: a receive into m_buffer never cuts an answer short.
    static constexpr size_t kBufferSize = 65535;

    int m_fd = -1;
    std::unique_ptr<BYTE[]> m_buffer;

private:
    // A request's sequence number: unique within the process for 65536 requests, so that a late
    // answer to an earlier request never matches a later one.
    static WORD NextSequence();

    // Whether the descriptor that EndWaitsOnHangUp named has hung up.
    bool HungUp() const;

    const bool m_kernelChecksums;
    std::vector<BYTE> m_packet;
    int m_hangUpFd = -1;
};

// Opens a channel of this type (one with an `int Open()` that returns 0 or an errno value):
// the channel, or null with that value in `*error`.
template <typename Channel>
std::unique_ptr<EchoChannel> OpenChannel(int* error) {
    auto channel = std::make_unique<Channel>();
    *error = channel->Open();
    if (*error != 0) {
        return nullptr;
    }
    return channel;
}

}  // namespace icmp
