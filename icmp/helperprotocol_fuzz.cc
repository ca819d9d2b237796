// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the echo helper's request parser, which reads what any local user
// may send to a process that holds a raw socket, and to the echo service's parser of the
// helper's answers. Either may refuse anything; what they take must be self-consistent: a
// request the helper accepts encodes back to the very same bytes, tag included, goes to a
// unicast address and keeps to its bounds, and an answer the service accepts has a tag and
// never claims more data than the message holds or the request sent. Read as a packet from the
// helper's raw socket, the bytes are looked into for the request they answer without reading
// past their end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "icmp/helperprotocol.h"
#include "icmp/packet.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace icmp::helper;
    icmp::EchoRequest request{};
    uint32_t tag = 0;
    if (ParseRequest(data, size, &tag, &request) == IP_SUCCESS) {
        Check(icmp::IsUnicastDestination(request.destination));
        Check(request.timeoutMs <= kMaxTimeoutMs);
        Check(request.size == size - kRequestHeaderSize && request.size <= kMaxDataSize);
        Check(request.size == 0 ||
              (request.data >= data && request.data + request.size == data + size));
        std::vector<BYTE> again;
        EncodeRequest(tag, request, &again);
        Check(again == std::vector<BYTE>(data, data + size));
    }

    // The answer is read as one to a request of as many data bytes as the message holds beyond
    // its header, the one size at which an echo reply's data can be taken.
    const size_t requestSize = size > kAnswerHeaderSize ? size - kAnswerHeaderSize : 0;
    DWORD status = 0;
    icmp::EchoAnswer answer;
    if (ParseAnswer(data, size, requestSize, &status, &answer)) {
        uint32_t answerTag = 0;
        Check(AnswerTag(data, size, &answerTag));
    }
    if (ParseAnswer(data, size, requestSize, &status, &answer) && status == IP_SUCCESS) {
        Check(answer.parsed.size <= requestSize);
        Check(answer.parsed.size == 0 || (answer.parsed.data >= data &&
                                          answer.parsed.data + answer.parsed.size <= data + size));
    }

    // The bytes as a packet that reached the helper's raw socket: finding the request it may
    // answer reads nothing beyond the packet.
    WORD id = 0;
    WORD seq = 0;
    icmp::AnsweredRequest(data, size, &id, &seq);
    return 0;
}
