// The privileged path: a raw ICMP socket, for a process with CAP_NET_RAW (root, as a rule)
// where datagram sockets are not permitted. The echo helper holds one of these for its peer.
//
// A raw socket receives a copy of every ICMP packet that reaches this network namespace: other
// processes' replies and errors, our own requests looped back on the loopback device, and late
// answers to requests whose wait has ended. The kernel's ICMP type filter passes only the types
// that can answer a request; each packet is still parsed with care and counts only when it
// answers the request being waited for: its identifier, sequence number and payload.
// IP_RECVERR stays off here: errors already arrive as packets, and with it each would also fail
// the next receive.
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "icmp/channel.h"

namespace icmp {

namespace {

class RawChannel : public SocketChannel {
public:
    RawChannel() : SocketChannel(false), m_id(NextIdentifier()) {}

    int Open() override;

private:
    WORD RequestIdentifier() const override { return m_id; }
    bool AnswerIdentifier(WORD* id) override {
        *id = m_id;
        return true;
    }
    bool ReadAnswers(const ExpectedEcho& expected, ParsedAnswer* parsed) override;

    // Echo identifiers of this process's raw sockets: consecutive from a random start, so that
    // channels open at the same time never share one.
    static WORD NextIdentifier() {
        static std::atomic<uint32_t> counter{RandomSeed()};
        return static_cast<WORD>(counter.fetch_add(1, std::memory_order_relaxed));
    }

    const WORD m_id;
};

int RawChannel::Open() {
    m_fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd < 0) {
        return errno;
    }
    icmp_filter types{};
    types.data = ~AnswerTypes();
    if (setsockopt(m_fd, SOL_RAW, ICMP_FILTER, &types, sizeof(types)) != 0) {
        return errno;
    }
    return 0;
}

bool RawChannel::ReadAnswers(const ExpectedEcho& expected, ParsedAnswer* parsed) {
    for (;;) {
        ssize_t received = recv(m_fd, m_buffer.get(), kBufferSize, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (ParseRawPacket(m_buffer.get(), static_cast<size_t>(received), expected, parsed)) {
            return true;
        }
    }
}

}  // namespace

std::unique_ptr<EchoChannel> OpenRawChannel(int* error) {
    return OpenChannel<RawChannel>(error);
}

}  // namespace icmp
