// The privileged path: a raw ICMP socket, for a process with CAP_NET_RAW (root, as a rule)
// where datagram sockets are not permitted.
//
// A raw socket receives a copy of every ICMP packet that reaches this network namespace: other
// processes' replies and errors, our own requests looped back on the loopback device, and late
// answers to requests whose wait has ended. Each packet is therefore parsed with care and
// counts only when it answers the request being waited for: its identifier, sequence number
// and payload. IP_RECVERR stays off here: errors already arrive as packets, and with it each
// would also fail the next receive.
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/icmp-channel.h"

namespace icmp {

namespace {

// Echo identifiers of this process's raw sockets: consecutive from a random start, so that
// channels open at the same time never share one.
WORD NextIdentifier() {
    static std::atomic<uint32_t> counter{RandomSeed()};
    return static_cast<WORD>(counter.fetch_add(1, std::memory_order_relaxed));
}

class RawChannel : public EchoChannel {
public:
    RawChannel() : m_id(NextIdentifier()), m_buffer(new BYTE[kMaxPacketSize]) {}
    ~RawChannel() override {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }

    // Opens the socket; 0, or the errno value of the failure.
    int Open();

    DWORD Exchange(const EchoRequest& request, EchoAnswer* answer) override;

private:
    // Reads every queued packet; TRUE on the first that answers `expected`.
    bool ReadPackets(const ExpectedEcho& expected, ParsedAnswer* parsed);

    int m_fd = -1;
    const WORD m_id;
    std::unique_ptr<BYTE[]> m_buffer;
    std::vector<BYTE> m_packet;
};

int RawChannel::Open() {
    m_fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd < 0) {
        return errno;
    }
    // Only the kinds of packet that can answer a request are worth waking up for; above all,
    // this keeps the echo requests of everyone on this host away.
    icmp_filter filter{};
    filter.data = ~((1u << kEchoReply) | (1u << kDestinationUnreachable) | (1u << kSourceQuench) |
                    (1u << kTimeExceeded) | (1u << kParameterProblem));
    if (setsockopt(m_fd, SOL_RAW, ICMP_FILTER, &filter, sizeof(filter)) != 0) {
        return errno;
    }
    return 0;
}

DWORD RawChannel::Exchange(const EchoRequest& request, EchoAnswer* answer) {
    DWORD status = ApplyRequestOptions(m_fd, request);
    if (status != IP_SUCCESS) {
        return status;
    }
    const WORD seq = NextSequence();
    BuildEchoRequest(m_id, seq, request.data, request.size, true, &m_packet);

    const int64_t start = MonotonicNs();
    const int64_t deadline = start + static_cast<int64_t>(request.timeoutMs) * 1000000;
    status = SendPacket(m_fd, request, m_packet.data(), m_packet.size());
    if (status != IP_SUCCESS) {
        return status;
    }
    const ExpectedEcho expected{request.destination, m_id, seq, request.data, request.size};
    for (;;) {
        if (WaitForInput(m_fd, deadline) == 0) {
            return IP_REQ_TIMED_OUT;
        }
        if (ReadPackets(expected, &answer->parsed)) {
            answer->roundTripMs = ElapsedMs(start);
            return IP_SUCCESS;
        }
    }
}

bool RawChannel::ReadPackets(const ExpectedEcho& expected, ParsedAnswer* parsed) {
    for (;;) {
        ssize_t received = recv(m_fd, m_buffer.get(), kMaxPacketSize, MSG_DONTWAIT);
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
    auto channel = std::make_unique<RawChannel>();
    *error = channel->Open();
    if (*error != 0) {
        return nullptr;
    }
    return channel;
}

}  // namespace icmp
