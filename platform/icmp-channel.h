// The ways the echo service can send echo requests, behind one small interface.
//
// An echo handle owns one channel. Each way of sending (a path) opens channels of its own kind:
// an unprivileged ICMP datagram socket, a raw ICMP socket, and later perhaps a request to a
// small privileged helper process. The entry points pick one path for the whole process when
// the first handle is opened and never show which one it is. Internal to the echo service
// library.
//
// Thread-safety: a channel is used by one thread at a time; different channels, on different
// threads, do not disturb each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "platform/icmp-packet.h"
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

// What the two socket paths share.

// CLOCK_MONOTONIC now, in nanoseconds.
int64_t MonotonicNs();

// A random start for the process's identifiers and sequence numbers, so that two processes
// rarely use the same ones.
uint32_t RandomSeed();

// A request's sequence number: unique within the process for 65536 requests, so that a late
// answer to an earlier request never matches a later one.
WORD NextSequence();

// Waits until `fd` has something to read, or an error queued (POLLERR), or `deadlineNs` has
// passed. The poll events that fired; 0 at the deadline.
short WaitForInput(int fd, int64_t deadlineNs);

// Applies the request's TTL, type of service and fragmentation to an IPv4 socket. IP_SUCCESS,
// or the status that fails the request.
DWORD ApplyRequestOptions(int fd, const EchoRequest& request);

// The status of a request whose send failed with this errno value.
DWORD StatusFromSendError(int error);

// Sends `packet` to the request's destination; IP_SUCCESS or the send error's status.
DWORD SendPacket(int fd, const EchoRequest& request, const void* packet, size_t size);

// Whole milliseconds from `startNs` to now, truncated.
DWORD ElapsedMs(int64_t startNs);

// The largest IPv4 packet; a receive buffer of this size never cuts an answer short.
constexpr size_t kMaxPacketSize = 65535;

}  // namespace icmp
