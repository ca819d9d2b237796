// SPDX-License-Identifier: MIT
// The ways the echo service can send echo requests, behind one small interface.
//
// An echo handle owns one channel. Each way of sending (a path) opens channels of its own kind:
// an unprivileged ICMP datagram socket, a raw ICMP socket, or a share of the process's echo
// helper, a process that holds the raw socket in the program's place. The entry points pick one
// path for the whole process when the library is loaded (icmp/service.cc) and never show which
// one it is.
// Internal to the echo service library.
//
// Thread-safety: a channel is used by one thread at a time; different channels, on different
// threads, do not disturb each other.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "icmp/packet.h"
#include "icmp/roundtrip.h"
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
// A channel of the process's echo helper (icmp/helperprotocol.h), which serves every channel
// of the helper path; the first such channel starts it from the echo service's own folder, and
// so does the first after a helper has gone. A missing helper gives ENOENT, one without its
// capability EPERM. Stopping at a helper that could not start leaves nothing behind.
std::unique_ptr<EchoChannel> OpenHelperChannel(int* error);

// What the socket paths and the echo helper do alike on an ICMP socket of either kind.

// Has the kernel stamp every packet the socket receives (SO_TIMESTAMPNS); 0, or the errno
// value of the failure.
int EnableReceiveStamps(int fd);

// The kernel's receive stamp among the control messages of a receive: nanoseconds of
// CLOCK_REALTIME, or 0 when the receive carried none.
int64_t ReceiveStampNs(msghdr* message);

// Applies the request's TTL, type of service and fragmentation to `fd`, builds its echo request
// with this identifier and sequence number into `packet` (with its checksum when
// `withChecksum`) and sends it to the request's destination, reading the clocks into `sent`
// just before. IP_SUCCESS, or the status that fails the request.
DWORD SendEchoRequest(int fd, const EchoRequest& request, WORD id, WORD seq, bool withChecksum,
                      std::vector<BYTE>* packet, SendTime* sent);

// A random start for a process's identifiers and sequence numbers, so that two processes
// rarely use the same ones.
uint32_t RandomSeed();

// Opens a raw ICMP socket that only answers to requests with identifier `id` reach (an echo
// reply that carries it, an error that quotes a request with it), with receive stamps on, into
// `*fd`. 0, or the errno value of the failure (EPERM without CAP_NET_RAW), with `*fd` -1.
int OpenRawSocket(WORD id, int* fd);

// One packet from a raw ICMP socket, IP header first, without waiting: its size, with the
// kernel's stamp in `*stampNs` (0 for none); -1 when nothing is queued or the receive failed.
ssize_t ReceiveRawPacket(int fd, BYTE* buffer, size_t size, int64_t* stampNs);

// What the two socket paths share: one ICMP socket per channel, a receive buffer that no
// answer overflows, and the request itself: options, send, and the wait until the answer or
// the deadline. A path supplies the socket, the identifiers and the reading of answers.
class SocketChannel : public EchoChannel {
public:
    ~SocketChannel() override;

    DWORD Exchange(const EchoRequest& request, EchoAnswer* answer) final;

    // Opens the path's socket; 0, or the errno value of the failure.
    virtual int Open() = 0;

protected:
    // `kernelChecksums`: the kernel computes the request's checksum itself.
    explicit SocketChannel(bool kernelChecksums);

    // The identifier that goes into a request's header.
    virtual WORD RequestIdentifier() const = 0;
    // The identifier that answers to this channel's requests carry, once a request has been
    // sent; FALSE when it cannot be known.
    virtual bool AnswerIdentifier(WORD* id) = 0;
    // Reads every answer queued on the socket; TRUE at the first that answers `expected`, with
    // it in `parsed` and the kernel's receive stamp in `*stampNs` (0 for none).
    virtual bool ReadAnswers(const ExpectedEcho& expected, ParsedAnswer* parsed,
                             int64_t* stampNs) = 0;

    // The largest IPv4 packet: a receive into m_buffer never cuts an answer short.
    static constexpr size_t kBufferSize = 65535;

    int m_fd = -1;
    std::unique_ptr<BYTE[]> m_buffer;

private:
    // A request's sequence number: unique within the process for 65536 requests, so that a late
    // answer to an earlier request never matches a later one.
    static WORD NextSequence();

    const bool m_kernelChecksums;
    std::vector<BYTE> m_packet;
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
