// SPDX-License-Identifier: MIT
// The privileged path: a raw ICMP socket, for a process with CAP_NET_RAW (root, as a rule)
// where datagram sockets are not permitted. The echo helper holds one such socket for every
// request of its peer.
//
// A raw socket receives a copy of every ICMP packet that reaches this network namespace: other
// processes' replies and errors, our own requests looped back on the loopback device, and late
// answers to requests whose wait has ended. Two filters, attached before the socket is used,
// keep what cannot be ours out of its receive queue, so that a socket between requests (an
// idle helper's, say) queues nothing of other people's traffic: the kernel's ICMP type filter
// passes only the types that can answer a request, and a socket filter only echo replies that
// carry this socket's identifier and errors that quote a request with it. What passes is still
// parsed with care and counts only when it answers the request being waited for: its
// identifier, sequence number and payload. IP_RECVERR stays off here: errors already arrive as
// packets, and with it each would also fail the next receive.
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "icmp/channel.h"

namespace icmp {

namespace {

// Keeps from the socket every packet but an echo reply with identifier `id` and an ICMP error
// whose quoted request has it. The program reads the packet as the socket receives it, from
// the IP header on; a load beyond the packet's end drops it.
int AttachIdentifierFilter(int fd, WORD id) {
    constexpr BYTE kQuoteAt = static_cast<BYTE>(kIcmpHeaderSize);
    sock_filter program[] = {
        // X = the IP header's length; A = the ICMP type.
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEchoReply, 0, 2),
        // An echo reply: its identifier, then on to the last two, the accept or the drop.
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 7, 8),
        // An error (the type filter passed nothing else): X = the IP header's length plus the
        // quoted IP header's own, then the quoted request's identifier.
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, kQuoteAt),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
        BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),
        BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
        BPF_STMT(BPF_MISC | BPF_TAX, 0),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, kQuoteAt + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),  // The whole packet.
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) == 0 ? 0 : errno;
}

// Sets the raw socket up; 0, or the errno value of the failure.
int PrepareRawSocket(int fd, WORD id) {
    icmp_filter types{};
    types.data = ~AnswerTypes();
    if (setsockopt(fd, SOL_RAW, ICMP_FILTER, &types, sizeof(types)) != 0) {
        return errno;
    }
    if (int error = AttachIdentifierFilter(fd, id); error != 0) {
        return error;
    }
    if (int error = EnableReceiveStamps(fd); error != 0) {
        return error;
    }
    // Whatever arrived between the socket's creation and its filters passed neither.
    BYTE discard[1];
    while (recv(fd, discard, sizeof(discard), MSG_DONTWAIT | MSG_TRUNC) >= 0 || errno == EINTR) {
    }
    return 0;
}

class RawChannel : public SocketChannel {
public:
    RawChannel() : SocketChannel(false), m_id(NextIdentifier()) {}

    int Open() override { return OpenRawSocket(m_id, &m_fd); }

private:
    WORD RequestIdentifier() const override { return m_id; }
    bool AnswerIdentifier(WORD* id) override {
        *id = m_id;
        return true;
    }
    bool ReadAnswers(const ExpectedEcho& expected, ParsedAnswer* parsed, int64_t* stampNs) override;

    // Echo identifiers of this process's raw sockets: consecutive from a random start, so that
    // channels open at the same time never share one.
    static WORD NextIdentifier() {
        static std::atomic<uint32_t> counter{RandomSeed()};
        return static_cast<WORD>(counter.fetch_add(1, std::memory_order_relaxed));
    }

    const WORD m_id;
};

bool RawChannel::ReadAnswers(const ExpectedEcho& expected, ParsedAnswer* parsed, int64_t* stampNs) {
    for (;;) {
        const ssize_t received = ReceiveRawPacket(m_fd, m_buffer.get(), kBufferSize, stampNs);
        if (received < 0) {
            return false;
        }
        if (ParseRawPacket(m_buffer.get(), static_cast<size_t>(received), expected, parsed)) {
            return true;
        }
    }
}

}  // namespace

int OpenRawSocket(WORD id, int* fd) {
    *fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (*fd < 0) {
        return errno;
    }
    const int error = PrepareRawSocket(*fd, id);
    if (error != 0) {
        close(*fd);
        *fd = -1;
    }
    return error;
}

ssize_t ReceiveRawPacket(int fd, BYTE* buffer, size_t size, int64_t* stampNs) {
    iovec io{buffer, size};
    alignas(cmsghdr) char control[256];
    msghdr message{};
    ssize_t received;
    do {
        message = msghdr{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        received = recvmsg(fd, &message, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    *stampNs = received >= 0 ? ReceiveStampNs(&message) : 0;
    return received;
}

std::unique_ptr<EchoChannel> OpenRawChannel(int* error) {
    return OpenChannel<RawChannel>(error);
}

}  // namespace icmp
