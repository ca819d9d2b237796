// SPDX-License-Identifier: MIT
#include "icmp/helperprotocol.h"

#include <cstring>

#include "icmp/packet.h"

namespace icmp::helper {

namespace {

// Reads and writes word `index` of a message; the caller has checked the size. Messages need
// not be aligned, hence the copies.
uint32_t Word(const BYTE* message, size_t index) {
    // Copying through memcpy lets a word be read at any address; a cast to uint32_t* would need
    // `message` aligned to 4.
    uint32_t value;
    std::memcpy(&value, message + index * 4, sizeof(value));
    return value;
}

void PutWord(std::vector<BYTE>* message, size_t index, uint32_t value) {
    std::memcpy(message->data() + index * 4, &value, sizeof(value));
}

// Header words of a request and an answer.
enum RequestWord { kQMagic, kQTag, kQDestination, kQTimeout, kQTtl, kQTos, kQFlags, kQSize };
// Each enumerator is the word's index, so the order is the wire layout. kASize is 9, the last of
// ten words, which matches the 40 bytes of kAnswerHeaderSize; the two must change together.
enum AnswerWord {
    kAMagic,
    kATag,
    kAStatus,
    kAAddress,
    kAAnswerStatus,
    kARoundTrip,
    kATtl,
    kATos,
    kAFlags,
    kASize
};

}  // namespace

void EncodeHello(int error, std::vector<BYTE>* message) {
    message->assign(kHelloSize, 0);
    PutWord(message, 0, kHelloMagic);
    PutWord(message, 1, static_cast<uint32_t>(error));
}

bool ParseHello(const BYTE* message, size_t size, int* error) {
    // The size is tested first because Word checks no bounds.
    if (size != kHelloSize || Word(message, 0) != kHelloMagic) {
        return false;
    }
    *error = static_cast<int>(Word(message, 1));
    // A word with its top bit set turns negative and is refused, though `*error` has been written
    // by then.
    return *error >= 0;
}

void EncodeRequest(uint32_t tag, const EchoRequest& request, std::vector<BYTE>* message) {
    // Sizes the whole message before PutWord and memcpy write into it, since neither makes room. A
    // reused vector keeps nothing of its former message.
    message->assign(kRequestHeaderSize + request.size, 0);
    PutWord(message, kQMagic, kRequestMagic);
    PutWord(message, kQTag, tag);
    PutWord(message, kQDestination, request.destination);
    PutWord(message, kQTimeout, request.timeoutMs);
    PutWord(message, kQTtl, request.ttl);
    PutWord(message, kQTos, request.tos);
    PutWord(message, kQFlags, request.dontFragment ? kFlagDontFragment : 0);
    PutWord(message, kQSize, static_cast<uint32_t>(request.size));
    // The data pointer may be null when the size is 0, as ParseRequest leaves it, and memcpy must
    // not be given a null pointer.
    if (request.size > 0) {
        std::memcpy(message->data() + kRequestHeaderSize, request.data, request.size);
    }
}

DWORD ParseRequest(const BYTE* message, size_t size, uint32_t* tag, EchoRequest* request) {
    *tag = size >= (kQTag + 1) * 4 ? Word(message, kQTag) : 0;
    // The lower bound comes first so that the reads stay inside the message and the subtraction
    // cannot wrap. A message of 40 bytes, for example, must state a data size of 8.
    if (size < kRequestHeaderSize || size > kMaxRequestSize ||
        Word(message, kQMagic) != kRequestMagic ||
        Word(message, kQSize) != size - kRequestHeaderSize) {
        return IP_BAD_REQ;
    }
    const uint32_t ttl = Word(message, kQTtl);
    const uint32_t tos = Word(message, kQTos);
    const uint32_t flags = Word(message, kQFlags);
    // Tested as full words, before the casts to BYTE below: a TTL of 256 would otherwise narrow to
    // 0 and pass for the system's default.
    if (ttl > 255 || tos > 255 || (flags & ~kFlagDontFragment) != 0) {
        return IP_BAD_OPTION;
    }
    const IPAddr destination = Word(message, kQDestination);
    if (!IsUnicastDestination(destination)) {
        return IP_BAD_DESTINATION;
    }
    const DWORD timeoutMs = Word(message, kQTimeout);
    if (timeoutMs > kMaxTimeoutMs) {
        return ERROR_INVALID_PARAMETER;
    }
    // `request` is written only once every check has passed, so a refused message leaves it as it
    // was.
    request->destination = destination;
    request->timeoutMs = timeoutMs;
    request->ttl = static_cast<BYTE>(ttl);
    request->tos = static_cast<BYTE>(tos);
    request->dontFragment = flags == kFlagDontFragment;
    request->size = size - kRequestHeaderSize;
    // Borrowed from `message`: Server::ReadRequests copies the bytes, as its buffer is reused for
    // the next request.
    request->data = request->size > 0 ? message + kRequestHeaderSize : nullptr;
    return IP_SUCCESS;
}

void EncodeAnswer(uint32_t tag, DWORD status, const EchoAnswer& answer,
                  std::vector<BYTE>* message) {
    // A failed request is answered with a bare header of 40 bytes whose words after the status
    // stay 0, the data size among them, as ParseAnswer demands.
    const bool answered = status == IP_SUCCESS;
    const size_t size = answered ? answer.parsed.size : 0;
    message->assign(kAnswerHeaderSize + size, 0);
    PutWord(message, kAMagic, kAnswerMagic);
    PutWord(message, kATag, tag);
    PutWord(message, kAStatus, status);
    if (answered) {
        PutWord(message, kAAddress, answer.parsed.address);
        PutWord(message, kAAnswerStatus, answer.parsed.status);
        PutWord(message, kARoundTrip, answer.roundTripMs);
        PutWord(message, kATtl, answer.parsed.ttl);
        PutWord(message, kATos, answer.parsed.tos);
        PutWord(message, kAFlags, answer.parsed.flags);
        PutWord(message, kASize, static_cast<uint32_t>(size));
        if (size > 0) {
            std::memcpy(message->data() + kAnswerHeaderSize, answer.parsed.data, size);
        }
    }
}

bool AnswerTag(const BYTE* message, size_t size, uint32_t* tag) {
    // Only the header is looked at here; whether the data size agrees is left to ParseAnswer.
    if (size < kAnswerHeaderSize || Word(message, kAMagic) != kAnswerMagic) {
        return false;
    }
    *tag = Word(message, kATag);
    return true;
}

bool ParseAnswer(const BYTE* message, size_t size, size_t requestSize, DWORD* status,
                 EchoAnswer* answer) {
    if (size < kAnswerHeaderSize || Word(message, kAMagic) != kAnswerMagic) {
        return false;
    }
    const size_t dataSize = Word(message, kASize);
    if (dataSize != size - kAnswerHeaderSize) {
        return false;
    }
    const DWORD requestStatus = Word(message, kAStatus);
    // This status tells whether the request got an answer at all; kAAnswerStatus tells what that
    // answer said. On failure `answer` is left untouched.
    if (requestStatus != IP_SUCCESS) {
        if (dataSize != 0) {
            return false;
        }
        *status = requestStatus;
        return true;
    }
    const DWORD answerStatus = Word(message, kAAnswerStatus);
    const uint32_t ttl = Word(message, kATtl);
    const uint32_t tos = Word(message, kATos);
    const uint32_t flags = Word(message, kAFlags);
    // For a request of 32 bytes, an echo reply must carry exactly 32 and any other answer status
    // 0.
    if (dataSize != (answerStatus == IP_SUCCESS ? requestSize : 0) || ttl > 255 || tos > 255 ||
        flags > 255) {
        return false;
    }
    answer->parsed.address = Word(message, kAAddress);
    answer->parsed.status = answerStatus;
    answer->parsed.ttl = static_cast<BYTE>(ttl);
    answer->parsed.tos = static_cast<BYTE>(tos);
    answer->parsed.flags = static_cast<BYTE>(flags);
    answer->parsed.data = dataSize > 0 ? message + kAnswerHeaderSize : nullptr;
    answer->parsed.size = dataSize;
    answer->roundTripMs = Word(message, kARoundTrip);
    *status = IP_SUCCESS;
    return true;
}

int64_t RequestRate::TurnNs(int64_t nowNs) const {
    // A request may go while the bucket, full at m_fullAtNs, still holds one interval's worth.
    const int64_t turn = m_fullAtNs - (kRequestBurst - 1) * kRequestIntervalNs;
    // With a burst of 32 and an interval of 2 ms, the turn lies 62 ms before the bucket is full.
    // After 31 requests at one instant it is full 62 ms later, so the 32nd may still go; after
    // that one it is 64 ms, and the next waits 2 ms.
    return turn > nowNs ? turn : nowNs;
}

void RequestRate::Take(int64_t nowNs) {
    // Counting from the later of the two times keeps a quiet spell from saving up more than a full
    // bucket.
    m_fullAtNs = (m_fullAtNs > nowNs ? m_fullAtNs : nowNs) + kRequestIntervalNs;
}

}  // namespace icmp::helper
