// SPDX-License-Identifier: MIT
// The unprivileged path: an ICMP datagram ("ping") socket, which any process may open whose
// group lies in net.ipv4.ping_group_range.
//
// The kernel gives each such socket an echo identifier of its own and hands it only the echo
// replies that carry it, so other processes' traffic never reaches it; but it hands them over
// from whatever source they come, so the source is checked here. Routers' ICMP errors
// about its requests arrive in its error queue, and only because IP_RECVERR is set: without it
// the kernel drops them and every probe of a router would time out.
#include <time.h>  // Before linux/errqueue.h, which needs struct timespec.

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "icmp/channel.h"

namespace icmp {

namespace {

class DatagramChannel : public SocketChannel {
public:
    DatagramChannel() : SocketChannel(true) {}

    int Open() override;

private:
    // The kernel puts the socket's own identifier into every request.
    WORD RequestIdentifier() const override { return 0; }
    bool AnswerIdentifier(WORD* id) override;
    // A queued error makes the next ordinary receive fail once, so the error queue is read
    // first.
    bool ReadAnswers(const ExpectedEcho& expected, ParsedAnswer* parsed,
                     int64_t* stampNs) override {
        return ReadErrors(expected, parsed, stampNs) || ReadReplies(expected, parsed, stampNs);
    }

    // What one receive gave.
    struct Received {
        ssize_t size;  // -1 when nothing was queued.
        sockaddr_in from;
        msghdr message;
        alignas(cmsghdr) char control[512];
    };
    // One receive into m_buffer, from the error queue or from the ordinary one (`flags`).
    void Receive(int flags, Received* received);

    bool ReadErrors(const ExpectedEcho& expected, ParsedAnswer* parsed, int64_t* stampNs);
    bool ReadReplies(const ExpectedEcho& expected, ParsedAnswer* parsed, int64_t* stampNs);

    // The answer's TTL and type of service from the control messages of a receive.
    static void ReadOptions(msghdr* message, ParsedAnswer* parsed);

    bool m_idKnown = false;
    WORD m_id = 0;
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
    return EnableReceiveStamps(m_fd);
}

// The identifier is the socket's local "port", which the first send bound.
bool DatagramChannel::AnswerIdentifier(WORD* id) {
    if (!m_idKnown) {
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            return false;
        }
        m_id = ntohs(local.sin_port);
        m_idKnown = true;
    }
    *id = m_id;
    return true;
}

void DatagramChannel::Receive(int flags, Received* received) {
    iovec io{m_buffer.get(), kBufferSize};
    do {
        received->from = sockaddr_in{};
        received->message = msghdr{};
        received->message.msg_name = &received->from;
        received->message.msg_namelen = sizeof(received->from);
        received->message.msg_iov = &io;
        received->message.msg_iovlen = 1;
        received->message.msg_control = received->control;
        received->message.msg_controllen = sizeof(received->control);
        received->size = recvmsg(m_fd, &received->message, flags | MSG_DONTWAIT);
    } while (received->size < 0 && errno == EINTR);
    // A receive cut short holds no answer of ours, which always fits.
    if (received->size >= 0 && (received->message.msg_flags & MSG_TRUNC) != 0) {
        received->size = 0;
    }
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

bool DatagramChannel::ReadErrors(const ExpectedEcho& expected, ParsedAnswer* parsed,
                                 int64_t* stampNs) {
    Received r;
    for (Receive(MSG_ERRQUEUE, &r); r.size >= 0; Receive(MSG_ERRQUEUE, &r)) {
        const sock_extended_err* error = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&r.message); c != nullptr; c = CMSG_NXTHDR(&r.message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR &&
                c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in))) {
                error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
            }
        }
        // Only an ICMP message from a node on the way is an answer, and only of a type and
        // code that the echo service's table takes: the kernel queues source quenches and
        // redirects here too, which the raw path never sees. The data is the part of our
        // request it quoted, from the ICMP header on; the address is where the quoted request
        // was going. That address is all this socket learns of the quoted IP header: the
        // kernel has matched the quote to the socket by its identifier and hands neither the
        // quoted header's version, lengths nor source, so a quote of our request inside a
        // malformed IP header cannot be told from a good one here, where the raw path refuses
        // it. This path checks what it can: the quoted destination and the quoted ICMP part.
        ParsedAnswer result;
        if (error == nullptr || error->ee_origin != SO_EE_ORIGIN_ICMP ||
            !AnswerStatus(error->ee_type, error->ee_code, &result.status) ||
            result.status == IP_SUCCESS || r.from.sin_addr.s_addr != expected.destination ||
            !QuotesRequest(m_buffer.get(), static_cast<size_t>(r.size), expected)) {
            continue;
        }
        sockaddr_in offender;
        std::memcpy(&offender, SO_EE_OFFENDER(error), sizeof(offender));
        result.address = offender.sin_family == AF_INET ? offender.sin_addr.s_addr : 0;
        ReadOptions(&r.message, &result);
        *parsed = result;
        *stampNs = ReceiveStampNs(&r.message);
        return true;
    }
    return false;
}

bool DatagramChannel::ReadReplies(const ExpectedEcho& expected, ParsedAnswer* parsed,
                                  int64_t* stampNs) {
    Received r;
    // A receive that fails for an error queued meanwhile ends this round; the next wait wakes
    // for that error at once.
    for (Receive(0, &r); r.size >= 0; Receive(0, &r)) {
        ParsedAnswer result;
        if (!MatchEchoReply(m_buffer.get(), static_cast<size_t>(r.size), r.from.sin_addr.s_addr,
                            expected, &result)) {
            continue;
        }
        result.address = r.from.sin_addr.s_addr;
        result.status = IP_SUCCESS;
        ReadOptions(&r.message, &result);
        *parsed = result;
        *stampNs = ReceiveStampNs(&r.message);
        return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<EchoChannel> OpenDatagramChannel(int* error) {
    return OpenChannel<DatagramChannel>(error);
}

}  // namespace icmp
