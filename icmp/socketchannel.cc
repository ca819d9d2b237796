// SPDX-License-Identifier: MIT
// The socket channel: what the datagram and the raw path share (icmp/channel.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "icmp/channel.h"
#include "icmp/wait.h"

namespace icmp {

uint32_t RandomSeed() {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof(seed), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(seed))) {
        seed = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(MonotonicNs());
    }
    return seed;
}

WORD SocketChannel::NextSequence() {
    static std::atomic<uint32_t> counter{RandomSeed()};
    return static_cast<WORD>(counter.fetch_add(1, std::memory_order_relaxed));
}

namespace {

// Applies the request's TTL, type of service and fragmentation to the socket. IP_SUCCESS, or
// the status that fails the request.
DWORD ApplyRequestOptions(int fd, const EchoRequest& request) {
    // -1 puts the system's default TTL back on a socket that an earlier request changed.
    int ttl = request.ttl == 0 ? -1 : request.ttl;
    int tos = request.tos;
    // Without the flag a request may be fragmented on the way, as it may elsewhere; Linux would
    // otherwise set "don't fragment" on every packet for path MTU discovery. Of the settings
    // that leave the flag off, IP_PMTUDISC_DONT would keep fragmentation-needed messages from a
    // datagram socket, which the raw path sees all the same: IP_PMTUDISC_OMIT has the kernel
    // pass them on, so that both paths answer such a message alike.
    int pmtu = request.dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_OMIT;
    if (setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl)) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof(pmtu)) != 0) {
        return IP_BAD_OPTION;
    }
    return IP_SUCCESS;
}

// The status of a request whose send failed with this errno value.
DWORD StatusFromSendError(int error) {
    switch (error) {
        case EACCES:         // A broadcast address.
        case EADDRNOTAVAIL:  // An address that cannot be a destination.
            return IP_BAD_DESTINATION;
        case ENETUNREACH:
            return IP_DEST_NET_UNREACHABLE;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return IP_DEST_HOST_UNREACHABLE;
        case EMSGSIZE:
            return IP_PACKET_TOO_BIG;
        case ENOBUFS:
        case ENOMEM:
            return IP_NO_RESOURCES;
        default:
            return IP_GENERAL_FAILURE;
    }
}

// Sends `packet` to the request's destination; IP_SUCCESS or the send error's status.
DWORD SendPacket(int fd, const EchoRequest& request, const std::vector<BYTE>& packet,
                 SendTime* sent) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = request.destination;
    for (;;) {
        *sent = SendTimeNow();
        ssize_t sent = sendto(fd, packet.data(), packet.size(), 0,
                              reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        if (sent == static_cast<ssize_t>(packet.size())) {
            return IP_SUCCESS;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        return sent < 0 ? StatusFromSendError(errno) : IP_GENERAL_FAILURE;
    }
}

}  // namespace

int EnableReceiveStamps(int fd) {
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on)) == 0 ? 0 : errno;
}

int64_t ReceiveStampNs(msghdr* message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
            return static_cast<int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        }
    }
    return 0;
}

DWORD SendEchoRequest(int fd, const EchoRequest& request, WORD id, WORD seq, bool withChecksum,
                      std::vector<BYTE>* packet, SendTime* sent) {
    const DWORD status = ApplyRequestOptions(fd, request);
    if (status != IP_SUCCESS) {
        return status;
    }
    BuildEchoRequest(id, seq, request.data, request.size, withChecksum, packet);
    return SendPacket(fd, request, *packet, sent);
}

SocketChannel::SocketChannel(bool kernelChecksums)
    : m_buffer(new BYTE[kBufferSize]), m_kernelChecksums(kernelChecksums) {}

SocketChannel::~SocketChannel() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

DWORD SocketChannel::Exchange(const EchoRequest& request, EchoAnswer* answer) {
    const WORD seq = NextSequence();
    SendTime sent;
    DWORD status = SendEchoRequest(m_fd, request, RequestIdentifier(), seq, !m_kernelChecksums,
                                   &m_packet, &sent);
    if (status != IP_SUCCESS) {
        return status;
    }
    const int64_t deadline = sent.monotonicNs + static_cast<int64_t>(request.timeoutMs) * 1000000;
    WORD id = 0;
    if (!AnswerIdentifier(&id)) {
        return IP_GENERAL_FAILURE;
    }
    const ExpectedEcho expected{request.destination, id, seq, request.data, request.size};
    // Anything else that arrives is read and dropped, and the wait goes on to the deadline.
    while (WaitForInput(m_fd, deadline)) {
        int64_t stampNs = 0;
        if (ReadAnswers(expected, &answer->parsed, &stampNs)) {
            answer->roundTripMs = RoundTripMs(sent, ReceiveTimeNow(stampNs));
            return IP_SUCCESS;
        }
    }
    return IP_REQ_TIMED_OUT;
}

}  // namespace icmp
