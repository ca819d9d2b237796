// SPDX-License-Identifier: MIT
#include "icmp/helperserver.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "icmp/channel.h"
#include "icmp/helperprotocol.h"
#include "icmp/packet.h"
#include "icmp/roundtrip.h"
#include "icmp/wait.h"

namespace icmp::helper {

namespace {

// A request the helper holds: waiting for its turn, or sent and waiting for its answer.
struct Held {
    uint32_t tag = 0;
    EchoRequest request{};  // Its data points into `data`.
    std::vector<BYTE> data;
    WORD seq = 0;            // Once sent.
    SendTime sent;           // Once sent.
    int64_t deadlineNs = 0;  // Once sent: when it is answered as timed out.
};

class Server {
public:
    Server(int channelFd, int rawFd, WORD id)
        : m_channel(channelFd),
          m_raw(rawFd),
          m_id(id),
          m_nextSeq(static_cast<WORD>(RandomSeed())),
          // One byte more than the largest request, so that a longer one shows as cut short.
          m_request(new BYTE[kMaxRequestSize + 1]),
          m_packet(new BYTE[kPacketSize]) {}

    // Serves until the peer goes.
    void Run();

private:
    // The largest IPv4 packet, so that no answer is cut short.
    static constexpr size_t kPacketSize = 65535;

    // Takes every request the peer has sent: each that passes its checks waits for its turn,
    // every other is answered with its error at once.
    void ReadRequests();
    // Sends the requests whose turn has come.
    void SendDue();
    // Reads every packet queued on the raw socket and answers the requests they answer.
    void ReadAnswers();
    // Answers the sent requests whose time-out has passed by `nowNs`.
    void ExpireOverdue(int64_t nowNs);
    // When the helper has something to do without any input: the next request's turn or the
    // first deadline; -1 for never.
    int64_t NextWakeNs(int64_t nowNs) const;
    // A sequence number that no request under way has.
    WORD NextSequence();
    // Sends one answer; a peer that cannot take it any more has gone.
    void Answer(uint32_t tag, DWORD status, const EchoAnswer& answer = EchoAnswer());

    size_t HeldCount() const { return m_waiting.size() + m_sent.size(); }

    const int m_channel;
    const int m_raw;
    const WORD m_id;
    WORD m_nextSeq;
    RequestRate m_rate;
    std::deque<std::unique_ptr<Held>> m_waiting;   // In the order they came.
    std::map<WORD, std::unique_ptr<Held>> m_sent;  // By sequence number.
    std::unique_ptr<BYTE[]> m_request;
    std::unique_ptr<BYTE[]> m_packet;
    std::vector<BYTE> m_message;
    std::vector<BYTE> m_echo;
    bool m_peerGone = false;
};

void Server::Run() {
    while (!m_peerGone) {
        SendDue();
        const int64_t now = MonotonicNs();
        const int64_t wake = NextWakeNs(now);
        const timespec timeout = TimeLeft(wake);
        pollfd entries[2] = {{m_channel, POLLIN, 0}, {m_raw, POLLIN, 0}};
        if (ppoll(entries, 2, wake < 0 ? nullptr : &timeout, nullptr) < 0 && errno != EINTR) {
            return;
        }
        // Read even when the poll did not say so: a request sent with a time-out of 0 gets
        // one look at what has arrived before it is given up.
        if (!m_sent.empty()) {
            ReadAnswers();
        }
        ExpireOverdue(MonotonicNs());
        if (entries[0].revents != 0) {
            ReadRequests();
        }
    }
}

void Server::ReadRequests() {
    while (!m_peerGone) {
        iovec io{m_request.get(), kMaxRequestSize + 1};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        // No room for control data: descriptors that come with a request are closed by the
        // kernel, and the request is refused as cut short.
        const ssize_t size = recvmsg(m_channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (size < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_peerGone = errno != EAGAIN && errno != EWOULDBLOCK;
            return;
        }
        if (size == 0) {
            m_peerGone = true;
            return;
        }
        const bool whole = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
        uint32_t tag = 0;
        EchoRequest request{};
        DWORD status = ParseRequest(m_request.get(), static_cast<size_t>(size), &tag, &request);
        if (!whole) {
            status = IP_BAD_REQ;
        }
        if (status == IP_SUCCESS && HeldCount() >= kMaxRequestsHeld) {
            status = IP_NO_RESOURCES;
        }
        if (status != IP_SUCCESS) {
            Answer(tag, status);
            continue;
        }
        auto held = std::make_unique<Held>();
        held->tag = tag;
        held->request = request;
        held->data.assign(request.data, request.data + request.size);
        held->request.data = held->data.empty() ? nullptr : held->data.data();
        m_waiting.push_back(std::move(held));
    }
}

void Server::SendDue() {
    for (int64_t now = MonotonicNs();
         !m_peerGone && !m_waiting.empty() && m_rate.TurnNs(now) == now; now = MonotonicNs()) {
        std::unique_ptr<Held> held = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_rate.Take(now);
        held->seq = NextSequence();
        const DWORD status =
            SendEchoRequest(m_raw, held->request, m_id, held->seq, true, &m_echo, &held->sent);
        if (status != IP_SUCCESS) {
            Answer(held->tag, status);
            continue;
        }
        held->deadlineNs =
            held->sent.monotonicNs + static_cast<int64_t>(held->request.timeoutMs) * 1000000;
        const WORD seq = held->seq;
        m_sent.emplace(seq, std::move(held));
    }
}

void Server::ReadAnswers() {
    while (!m_peerGone) {
        int64_t stampNs = 0;
        const ssize_t size = ReceiveRawPacket(m_raw, m_packet.get(), kPacketSize, &stampNs);
        if (size < 0) {
            return;
        }
        const ReceiveTime received = ReceiveTimeNow(stampNs);
        WORD id = 0;
        WORD seq = 0;
        if (!AnsweredRequest(m_packet.get(), static_cast<size_t>(size), &id, &seq) || id != m_id) {
            continue;
        }
        auto found = m_sent.find(seq);
        if (found == m_sent.end()) {
            continue;
        }
        const Held& held = *found->second;
        const ExpectedEcho expected{held.request.destination, m_id, seq, held.request.data,
                                    held.request.size};
        EchoAnswer answer;
        if (!ParseRawPacket(m_packet.get(), static_cast<size_t>(size), expected, &answer.parsed)) {
            continue;
        }
        answer.roundTripMs = RoundTripMs(held.sent, received);
        const uint32_t tag = held.tag;
        m_sent.erase(found);
        Answer(tag, IP_SUCCESS, answer);
    }
}

void Server::ExpireOverdue(int64_t nowNs) {
    for (auto it = m_sent.begin(); it != m_sent.end() && !m_peerGone;) {
        if (it->second->deadlineNs > nowNs) {
            ++it;
            continue;
        }
        const uint32_t tag = it->second->tag;
        it = m_sent.erase(it);
        Answer(tag, IP_REQ_TIMED_OUT);
    }
}

int64_t Server::NextWakeNs(int64_t nowNs) const {
    int64_t wake = m_waiting.empty() ? -1 : m_rate.TurnNs(nowNs);
    for (const auto& [seq, held] : m_sent) {
        if (wake < 0 || held->deadlineNs < wake) {
            wake = held->deadlineNs;
        }
    }
    return wake;
}

WORD Server::NextSequence() {
    while (m_sent.count(m_nextSeq) != 0) {
        ++m_nextSeq;
    }
    return m_nextSeq++;
}

void Server::Answer(uint32_t tag, DWORD status, const EchoAnswer& answer) {
    EncodeAnswer(tag, status, answer, &m_message);
    for (;;) {
        const ssize_t sent = send(m_channel, m_message.data(), m_message.size(), MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) {
            m_peerGone = sent != static_cast<ssize_t>(m_message.size());
            return;
        }
    }
}

}  // namespace

int Serve(int channelFd, int rawFd, WORD id) {
    try {
        Server server(channelFd, rawFd, id);
        server.Run();
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

}  // namespace icmp::helper
