// SPDX-License-Identifier: MIT
// The echo service's three entry points on Linux, in the library that stands in for
// "ICMP.DLL".
//
// The library decides, once for the process, how requests are sent, when it is loaded (or, when
// that fails for want of resources, at the first handle): through an unprivileged ICMP datagram
// socket when the system permits one, else through a raw ICMP socket
// when the process may open one, else through an echo helper process that holds the raw socket
// for it (icmp/helperprotocol.h), so that the process itself never needs a privilege. Callers
// never see which. On the socket paths every handle owns its own socket, so handles on
// different threads share nothing beyond the choice itself and the registry of open handles; on
// the helper path every handle sends through the process's one helper, which serves requests
// of many threads at once. A handle serves one request at a time, and must not be closed while
// a request on it is under way.
//
// No C++ exception leaves an entry point: a failure to allocate becomes a last-error code.
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <set>

#include "icmp/channel.h"
#include "platform/icmpapi.h"
#include "platform/types.h"

namespace {

// The ways of sending, in the order they are tried: the helper, which costs a process and a
// trip through it for every request, only where the process cannot send by itself.
constexpr icmp::OpenChannelFn kPaths[] = {icmp::OpenDatagramChannel, icmp::OpenRawChannel,
                                          icmp::OpenHelperChannel};
constexpr int kNoPath = -1;

// What every handle shares: the path once chosen and the open handles, so that a closed or
// made-up handle is refused rather than followed. It lives in static storage and is never
// destroyed, because exit() runs the static destructors while a worker may still be inside
// IcmpSendEcho or about to close its handle: the worker must find the registry as it was, and
// a handle still open at exit stays reachable from it. An empty std::set holds no memory, so
// unloading the library once every handle is closed leaves nothing behind.
struct Registry {
    std::mutex mutex;
    int path = kNoPath;                    // Index into kPaths once chosen. Guarded by mutex.
    std::set<icmp::EchoChannel*> handles;  // Guarded by mutex.
};

Registry& TheRegistry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* const registry = new (storage) Registry;
    return *registry;
}

bool IsPermissionError(int error) {
    return error == EACCES || error == EPERM;
}

DWORD LastErrorFromOpenError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOBUFS:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Opens a channel of the chosen path, choosing it first when no handle has been opened yet.
// Only a refusal, or a helper that is not installed, passes on to the next path; any other
// failure (no descriptors left, say) says nothing about which path is permitted, so it fails
// this handle and leaves the choice open. When every path is refused, the error is the first
// refusal's.
// REQUIRES: registry.mutex held.
std::unique_ptr<icmp::EchoChannel> OpenChannel(Registry& registry, int* error) {
    if (registry.path != kNoPath) {
        return kPaths[registry.path](error);
    }
    int refusal = 0;
    for (int path = 0; path < static_cast<int>(std::size(kPaths)); ++path) {
        std::unique_ptr<icmp::EchoChannel> channel = kPaths[path](error);
        if (channel) {
            registry.path = path;
            return channel;
        }
        if (!IsPermissionError(*error) && *error != ENOENT) {
            return nullptr;
        }
        if (refusal == 0) {
            refusal = *error;
        }
    }
    *error = refusal;
    return nullptr;
}

// Chooses the path when the library is loaded, before any handle is asked for, as opening and
// closing a first handle would. The echo helper then starts before the caller's probing
// threads do: under a limit on the user's processes, which counts threads, a helper that
// started only with the first handle would find every place taken by the threads waiting for
// it. A failure here leaves the choice to the first handle.
struct ChoosePathAtLoad {
    ChoosePathAtLoad() {
        try {
            Registry& registry = TheRegistry();
            std::lock_guard<std::mutex> lock(registry.mutex);
            int error = 0;
            OpenChannel(registry, &error);
        } catch (...) {
        }
    }
} g_choosePathAtLoad;

// The channel of a handle that IcmpCreateFile returned and IcmpCloseHandle has not closed yet;
// null otherwise.
icmp::EchoChannel* FindChannel(HANDLE handle) {
    auto* channel = static_cast<icmp::EchoChannel*>(handle);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.handles.count(channel) != 0 ? channel : nullptr;
}

// Validates one request; IP_SUCCESS, or the status or last-error code that fails it at once.
DWORD CheckRequest(IPAddr destination, const void* requestData, WORD requestSize,
                   const IP_OPTION_INFORMATION* options, const void* replyBuffer, DWORD replySize) {
    if (replyBuffer == nullptr || (requestData == nullptr && requestSize > 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Room for the record and for the 8 bytes that an ICMP error's answer may need.
    if (replySize < sizeof(ICMP_ECHO_REPLY) + 8) {
        return IP_BUF_TOO_SMALL;
    }
    if (!icmp::IsUnicastDestination(destination)) {
        return IP_BAD_DESTINATION;
    }
    // IP options are not supported; the TTL may not be 0, as no packet would leave this host.
    if (options != nullptr && (options->Ttl == 0 || options->OptionsSize != 0)) {
        return IP_BAD_OPTION;
    }
    return IP_SUCCESS;
}

// Writes the reply record and the echoed data that fit after it. The buffer need not be
// aligned for the record, so the record is built apart and copied in.
void WriteReply(const icmp::EchoAnswer& answer, void* replyBuffer, DWORD replySize) {
    BYTE* buffer = static_cast<BYTE*>(replyBuffer);
    BYTE* data = buffer + sizeof(ICMP_ECHO_REPLY);
    const size_t room = replySize - sizeof(ICMP_ECHO_REPLY);
    const size_t size = answer.parsed.size < room ? answer.parsed.size : room;
    if (size > 0) {
        std::memmove(data, answer.parsed.data, size);
    }

    ICMP_ECHO_REPLY record;
    std::memset(&record, 0, sizeof(record));
    record.Address = answer.parsed.address;
    record.Status = answer.parsed.status;
    record.RoundTripTime = answer.roundTripMs;
    record.DataSize = static_cast<WORD>(size);
    record.Reserved = 1;
    record.Data = data;
    record.Options.Ttl = answer.parsed.ttl;
    record.Options.Tos = answer.parsed.tos;
    record.Options.Flags = answer.parsed.flags;
    record.Options.OptionsSize = 0;
    record.Options.OptionsData = nullptr;
    std::memcpy(buffer, &record, sizeof(record));
}

}  // namespace

// The library builds with hidden visibility; only these three are seen from outside.
#define LUMIVANE_ICMP_EXPORT __attribute__((visibility("default")))

extern "C" {

LUMIVANE_ICMP_EXPORT HANDLE IcmpCreateFile(void) {
    try {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        int error = 0;
        std::unique_ptr<icmp::EchoChannel> channel = OpenChannel(registry, &error);
        if (!channel) {
            SetLastError(LastErrorFromOpenError(error));
            return INVALID_HANDLE_VALUE;
        }
        registry.handles.insert(channel.get());
        return channel.release();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
}

LUMIVANE_ICMP_EXPORT DWORD IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress,
                                        void* RequestData, WORD RequestSize,
                                        IP_OPTION_INFORMATION* RequestOptions, void* ReplyBuffer,
                                        DWORD ReplySize, DWORD Timeout) {
    try {
        icmp::EchoChannel* channel = FindChannel(IcmpHandle);
        if (channel == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        DWORD status = CheckRequest(DestinationAddress, RequestData, RequestSize, RequestOptions,
                                    ReplyBuffer, ReplySize);
        if (status != IP_SUCCESS) {
            SetLastError(status);
            return 0;
        }
        icmp::EchoRequest request{};
        request.destination = DestinationAddress;
        request.data = static_cast<const BYTE*>(RequestData);
        request.size = RequestSize;
        if (RequestOptions != nullptr) {
            request.ttl = RequestOptions->Ttl;
            request.tos = RequestOptions->Tos;
            request.dontFragment = (RequestOptions->Flags & IP_FLAG_DF) != 0;
        }
        request.timeoutMs = Timeout;

        icmp::EchoAnswer answer;
        status = channel->Exchange(request, &answer);
        if (status != IP_SUCCESS) {
            SetLastError(status);
            return 0;
        }
        WriteReply(answer, ReplyBuffer, ReplySize);
        return 1;
    } catch (const std::bad_alloc&) {
        SetLastError(IP_NO_RESOURCES);
        return 0;
    } catch (...) {
        SetLastError(IP_GENERAL_FAILURE);
        return 0;
    }
}

LUMIVANE_ICMP_EXPORT BOOL IcmpCloseHandle(HANDLE IcmpHandle) {
    auto* channel = static_cast<icmp::EchoChannel*>(IcmpHandle);
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.handles.erase(channel) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    delete channel;
    return TRUE;
}

}  // extern "C"
