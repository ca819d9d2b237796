// The unprivileged path: an ICMP datagram ("ping") socket, which any process may open whose
// group lies in net.ipv4.ping_group_range.
//
// The kernel gives each such socket an echo identifier of its own and hands it only the echo
// replies that carry it, so other processes' traffic never reaches it. Routers' ICMP errors
// about its requests arrive in its error queue, and only because IP_RECVERR is set: without it
// the kernel drops them and every probe of a router would time out.
#include <time.h>  // Before linux/errqueue.h, which needs struct timespec.

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/icmp-channel.h"

namespace icmp {

namespace {

class DatagramChannel : public EchoChannel {
public:
    DatagramChannel() : m_buffer(new BYTE[kMaxPacketSize]) {}
    ~DatagramChannel() override {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }

    // Opens the socket; 0, or the errno value of the failure.
    int Open();

    DWORD Exchange(const EchoRequest& request, EchoAnswer* answer) override;

private:
    // The identifier the kernel put into our requests: the socket's local "port", known once
    // the first send has bound it.
    bool LearnIdentifier();

    // Read everything queued, the error queue or the ordinary one. TRUE on the first answer
    // that belongs to `expected`.
    bool ReadErrors(const ExpectedEcho& expected, ParsedAnswer* parsed);
    bool ReadReplies(const ExpectedEcho& expected, ParsedAnswer* parsed);

    // The reply's TTL and type of service from the control messages of a receive.
    static void ReadOptions(msghdr* message, ParsedAnswer* parsed);

    int m_fd = -1;
    bool m_idKnown = false;
    WORD m_id = 0;
    std::unique_ptr<BYTE[]> m_buffer;
    std::vector<BYTE> m_packet;
};

int DatagramChannel::Open() {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd < 0) {
        return errno;
    }
    const int on = 1;
    if (setsockopt(m_fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on)) != 0 ||
        setsockopt(m_fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof(on)) != 0 ||
        setsockopt(m_fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof(on)) != 0) {
        return errno;
    }
    return 0;
}

DWORD DatagramChannel::Exchange(const EchoRequest& request, EchoAnswer* answer) {
    DWORD status = ApplyRequestOptions(m_fd, request);
    if (status != IP_SUCCESS) {
        return status;
    }
    const WORD seq = NextSequence();
    BuildEchoRequest(0, seq, request.data, request.size, false, &m_packet);

    const int64_t start = MonotonicNs();
    const int64_t deadline = start + static_cast<int64_t>(request.timeoutMs) * 1000000;
    status = SendPacket(m_fd, request, m_packet.data(), m_packet.size());
    if (status != IP_SUCCESS) {
        return status;
    }
    if (!m_idKnown && !LearnIdentifier()) {
        return IP_GENERAL_FAILURE;
    }

    const ExpectedEcho expected{request.destination, m_id, seq, request.data, request.size};
    for (;;) {
        short events = WaitForInput(m_fd, deadline);
        if (events == 0) {
            return IP_REQ_TIMED_OUT;
        }
        // A queued error makes the next ordinary receive fail once, so the error queue is read
        // first.
        if (ReadErrors(expected, &answer->parsed) || ReadReplies(expected, &answer->parsed)) {
            answer->roundTripMs = ElapsedMs(start);
            return IP_SUCCESS;
        }
    }
}

bool DatagramChannel::LearnIdentifier() {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return false;
    }
    m_id = ntohs(local.sin_port);
    m_idKnown = true;
    return true;
}

void DatagramChannel::ReadOptions(msghdr* message, ParsedAnswer* parsed) {
    for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
        if (c->cmsg_level != IPPROTO_IP) {
            continue;
        }
        if (c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int ttl;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof(ttl));
            parsed->ttl = static_cast<BYTE>(ttl);
        } else if (c->cmsg_type == IP_TOS && c->cmsg_len >= CMSG_LEN(1)) {
            parsed->tos = *CMSG_DATA(c);
        }
    }
}

bool DatagramChannel::ReadErrors(const ExpectedEcho& expected, ParsedAnswer* parsed) {
    alignas(cmsghdr) char control[512];
    for (;;) {
        sockaddr_in from{};
        iovec io{m_buffer.get(), kMaxPacketSize};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof(from);
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t received = recvmsg(m_fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;  // Empty.
        }
        const sock_extended_err* error = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR &&
                c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in))) {
                error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
            }
        }
        // Only an ICMP message from a node on the way is an answer. The data is the part of
        // our request it quoted, from the ICMP header on; the address is where the quoted
        // request was going.
        if (error == nullptr || error->ee_origin != SO_EE_ORIGIN_ICMP ||
            (message.msg_flags & MSG_TRUNC) != 0 || from.sin_addr.s_addr != expected.destination ||
            !QuotesRequest(m_buffer.get(), static_cast<size_t>(received), expected)) {
            continue;
        }
        sockaddr_in offender;
        std::memcpy(&offender, SO_EE_OFFENDER(error), sizeof(offender));
        ParsedAnswer result;
        result.address = offender.sin_family == AF_INET ? offender.sin_addr.s_addr : 0;
        result.status = StatusFromIcmp(error->ee_type, error->ee_code);
        ReadOptions(&message, &result);
        *parsed = result;
        return true;
    }
}

bool DatagramChannel::ReadReplies(const ExpectedEcho& expected, ParsedAnswer* parsed) {
    alignas(cmsghdr) char control[256];
    for (;;) {
        sockaddr_in from{};
        iovec io{m_buffer.get(), kMaxPacketSize};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof(from);
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t received = recvmsg(m_fd, &message, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Empty, or an error that was queued meanwhile: the next wait reads that.
            return false;
        }
        ParsedAnswer result;
        if ((message.msg_flags & MSG_TRUNC) != 0 ||
            !MatchEchoReply(m_buffer.get(), static_cast<size_t>(received), expected, &result)) {
            continue;
        }
        result.address = from.sin_addr.s_addr;
        result.status = IP_SUCCESS;
        ReadOptions(&message, &result);
        *parsed = result;
        return true;
    }
}

}  // namespace

std::unique_ptr<EchoChannel> OpenDatagramChannel(int* error) {
    auto channel = std::make_unique<DatagramChannel>();
    *error = channel->Open();
    if (*error != 0) {
        return nullptr;
    }
    return channel;
}

}  // namespace icmp
