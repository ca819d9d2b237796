// SPDX-License-Identifier: MIT
#include "tests/fakes/scriptedicmp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>

namespace scripted {

namespace {

struct State {
    std::mutex lock;
    std::shared_ptr<Responder> responder;
    std::vector<EchoRequest> requests;
    std::set<HANDLE> open;
    uintptr_t nextHandle = 0x1000;
    int createCalls = 0;
    int failingCreate = 0;
    DWORD failingCreateError = 0;
    std::map<BYTE, int> requestsAt;  // Requests seen at each TTL.
    BYTE failingTtl = 0;             // FailHandle's probe, when not 0.
    int failingProbe = 0;
    DWORD failingProbeError = 0;
    int mostOpen = -1;  // No limit.
    DWORD mostOpenError = 0;
    int refused = 0;
    int misuses = 0;
};

// Releases what the state holds, under its lock, when the library is unloaded or the process
// exits.
struct ReleaseAtUnload {
    State* state;
    ~ReleaseAtUnload() {
        std::shared_ptr<Responder> responder;
        std::vector<EchoRequest> requests;
        std::set<HANDLE> open;
        std::map<BYTE, int> requestsAt;
        std::lock_guard<std::mutex> guard(state->lock);
        responder.swap(state->responder);
        requests.swap(state->requests);
        open.swap(state->open);
        requestsAt.swap(state->requestsAt);
    }
};

// The state lives in static storage and is never destroyed, because exit() runs the static
// destructors while a worker may still be inside a call or about to make one: the worker must
// find a state that works. What the state holds is released instead, so that nothing is left
// behind once the library's storage is gone; a late worker then finds an empty state, and its
// handle counts as a misuse.
State& TheState() {
    alignas(State) static unsigned char storage[sizeof(State)];
    static State* const state = new (storage) State;
    static ReleaseAtUnload release{state};
    return *state;
}

// The TTL that the calling thread's coming probes have (ProbeTtlOnThisThread).
thread_local BYTE t_probeTtl = 0;

// Counts a misuse unless `handle` is open. REQUIRES: the state's lock is held.
bool IsOpen(State& state, HANDLE handle) {
    if (state.open.count(handle) != 0) {
        return true;
    }
    ++state.misuses;
    return false;
}

// Writes the reply record and as much echoed data as fits, the way the real service fills the
// caller's buffer. The whole buffer is written first, so that a buffer smaller than the size
// the caller claims shows up under AddressSanitizer.
[[maybe_unused]] DWORD WriteReply(const EchoAnswer& answer, const EchoRequest& request,
                                  void* buffer, DWORD size) {
    if (buffer == nullptr || size < sizeof(ICMP_ECHO_REPLY) + 8) {
        SetLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::memset(bytes, 0, size);
    const size_t room = size - sizeof(ICMP_ECHO_REPLY);
    const size_t echoed = std::min(room, request.data.size());
    ICMP_ECHO_REPLY record{};
    record.Address = answer.address;
    record.Status = answer.status;
    record.RoundTripTime = answer.roundTrip;
    record.DataSize = static_cast<WORD>(echoed);
    record.Reserved = 1;
    record.Data = bytes + sizeof(ICMP_ECHO_REPLY);
    record.Options.Ttl = 64;
    std::memcpy(bytes, &record, sizeof(record));
    if (echoed > 0) {
        std::memcpy(bytes + sizeof(ICMP_ECHO_REPLY), request.data.data(), echoed);
    }
    return answer.replies;
}

}  // namespace

EchoAnswer Reply(IPAddr address, DWORD roundTrip, DWORD status) {
    return EchoAnswer{1, 0, address, status, roundTrip};
}

EchoAnswer NoReply(DWORD lastError) {
    return EchoAnswer{0, lastError, 0, 0, 0};
}

void Reset() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.responder.reset();
    state.requests.clear();
    state.open.clear();
    state.createCalls = 0;
    state.failingCreate = 0;
    state.failingCreateError = 0;
    state.requestsAt.clear();
    state.failingTtl = 0;
    state.failingProbe = 0;
    state.failingProbeError = 0;
    state.mostOpen = -1;
    state.mostOpenError = 0;
    state.refused = 0;
    state.misuses = 0;
}

void SetResponder(Responder responder) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.responder = std::make_shared<Responder>(std::move(responder));
}

void FailCreateFile(int n, DWORD lastError) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.failingCreate = n;
    state.failingCreateError = lastError;
}

void FailHandle(BYTE ttl, int probe, DWORD lastError) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.failingTtl = ttl;
    state.failingProbe = probe;
    state.failingProbeError = lastError;
}

void ProbeTtlOnThisThread(BYTE ttl) {
    t_probeTtl = ttl;
}

void LimitOpenHandles(int most, DWORD lastError) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.mostOpen = most;
    state.mostOpenError = lastError;
}

std::vector<EchoRequest> Requests() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.requests;
}

int CreateFileCalls() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.createCalls;
}

int RefusedHandles() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.refused;
}

int OpenHandles() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return static_cast<int>(state.open.size());
}

int HandleMisuses() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.misuses;
}

}  // namespace scripted

using scripted::EchoAnswer;
using scripted::EchoRequest;
using scripted::State;
using scripted::TheState;

extern "C" {

HANDLE LUMIVANE_ICMPAPI IcmpCreateFile(void) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (++state.createCalls == state.failingCreate) {
        ++state.refused;
        SetLastError(state.failingCreateError);
        return INVALID_HANDLE_VALUE;
    }
    if (state.failingTtl != 0 && scripted::t_probeTtl == state.failingTtl &&
        state.requestsAt[state.failingTtl] == state.failingProbe - 1) {
        ++state.refused;
        SetLastError(state.failingProbeError);
        return INVALID_HANDLE_VALUE;
    }
    if (state.mostOpen >= 0 && static_cast<int>(state.open.size()) >= state.mostOpen) {
        ++state.refused;
        SetLastError(state.mostOpenError);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(state.nextHandle++);
    state.open.insert(handle);
    return handle;
}

// The variant that lacks this entry point lets a test see how the engine treats a library
// that is found but incomplete.
#ifndef LUMIVANE_SCRIPTED_WITHOUT_SEND_ECHO
DWORD LUMIVANE_ICMPAPI IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, void* RequestData,
                                    WORD RequestSize, IP_OPTION_INFORMATION* RequestOptions,
                                    void* ReplyBuffer, DWORD ReplySize, DWORD Timeout) {
    EchoRequest request{};
    request.handle = IcmpHandle;
    request.address = DestinationAddress;
    if (RequestData != nullptr) {
        const BYTE* data = static_cast<const BYTE*>(RequestData);
        request.data.assign(data, data + RequestSize);
    }
    request.hasOptions = RequestOptions != nullptr;
    if (RequestOptions != nullptr) {
        request.options = *RequestOptions;
    }
    request.hasReplyBuffer = ReplyBuffer != nullptr;
    request.replySize = ReplySize;
    request.timeoutMs = Timeout;

    State& state = TheState();
    std::shared_ptr<scripted::Responder> responder;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        request.probe = ++state.requestsAt[request.hasOptions ? request.options.Ttl : 0];
        state.requests.push_back(request);
        if (!scripted::IsOpen(state, IcmpHandle)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        responder = state.responder;
    }
    const EchoAnswer answer = responder ? (*responder)(request) : scripted::NoReply();
    if (answer.replies != 1) {
        SetLastError(answer.lastError);
    }
    if (answer.replies == 0) {
        return 0;
    }
    return scripted::WriteReply(answer, request, ReplyBuffer, ReplySize);
}
#endif

BOOL LUMIVANE_ICMPAPI IcmpCloseHandle(HANDLE IcmpHandle) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!scripted::IsOpen(state, IcmpHandle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    state.open.erase(IcmpHandle);
    return TRUE;
}

}  // extern "C"
