// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the echo helper's request parser, which reads what any local user
// may send to a process that holds a raw socket, and to the echo service's parser of the
// helper's answers. Either may refuse anything; what they take must be self-consistent: a
// request the helper accepts encodes back to the very same bytes, goes to a unicast address
// and keeps to its bounds, and an answer the service accepts never claims more data than the
// message holds or the request sent.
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
    if (ParseRequest(data, size, &request) == IP_SUCCESS) {
        Check(icmp::IsUnicastDestination(request.destination));
        Check(request.timeoutMs <= kMaxTimeoutMs);
        Check(request.size == size - kRequestHeaderSize && request.size <= kMaxDataSize);
        Check(request.size == 0 ||
              (request.data >= data && request.data + request.size == data + size));
        std::vector<BYTE> again;
        EncodeRequest(request, &again);
        Check(again == std::vector<BYTE>(data, data + size));
    }

    // The answer is read as one to a request of as many data bytes as the message holds beyond
    // its header, the one size at which an echo reply's data can be taken.
    const size_t requestSize = size > kAnswerHeaderSize ? size - kAnswerHeaderSize : 0;
    DWORD status = 0;
    icmp::EchoAnswer answer;
    if (ParseAnswer(data, size, requestSize, &status, &answer) && status == IP_SUCCESS) {
        Check(answer.parsed.size <= requestSize);
        Check(answer.parsed.size == 0 || (answer.parsed.data >= data &&
                                          answer.parsed.data + answer.parsed.size <= data + size));
    }
    return 0;
}
