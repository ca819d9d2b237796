// SPDX-License-Identifier: MIT
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/sockets.h"

namespace platform {

namespace {

constexpr WORD kLowestVersion = 0x0101;   // 1.1
constexpr WORD kHighestVersion = 0x0202;  // 2.2

// Versions keep the major number in the low byte; compare them major first.
int VersionOrder(WORD version) {
    return (version & 0xFF) * 256 + (version >> 8);
}

DWORD SocketsErrorFromHostError(int hostError) {
    switch (hostError) {
        case HOST_NOT_FOUND:
            return WSAHOST_NOT_FOUND;
        case TRY_AGAIN:
            return WSATRY_AGAIN;
        case NO_RECOVERY:
            return WSANO_RECOVERY;
        case NO_DATA:
            return WSANO_DATA;
        default:
            return WSANO_RECOVERY;
    }
}

// Runs one of the reentrant host-entry calls with a buffer that grows until the entry fits.
// Returns the entry, or null with the sockets error code in `error`.
template <typename Call>
hostent* CallWithGrowingBuffer(std::vector<char>& buffer, hostent* entry, DWORD* error, Call call) {
    buffer.resize(1024);
    for (;;) {
        hostent* result = nullptr;
        int hostError = 0;
        int rc = call(entry, buffer.data(), buffer.size(), &result, &hostError);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == 0 && result != nullptr) {
            return result;
        }
        // The resolver's own code says why even when the call also returns an errno value
        // (a server that cannot be reached is TRY_AGAIN, for example); anything else,
        // including a buffer that would not stop growing, is an unrecoverable failure.
        *error = SocketsErrorFromHostError(hostError);
        return nullptr;
    }
}

}  // namespace

int SocketsStartup(WORD versionRequested, SOCKETSINFO* info) {
    if (VersionOrder(versionRequested) < VersionOrder(kLowestVersion)) {
        return static_cast<int>(WSAVERNOTSUPPORTED);
    }
    // There is no service to start, so the start checks what the program will need from it:
    // that the system gives this process an IPv4 socket at all.
    int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return static_cast<int>(WSASYSNOTREADY);
    }
    close(probe);
    if (info != nullptr) {
        info->wVersion = VersionOrder(versionRequested) > VersionOrder(kHighestVersion)
                             ? kHighestVersion
                             : versionRequested;
        info->wHighVersion = kHighestVersion;
    }
    return 0;
}

int SocketsCleanup() {
    return 0;
}

DWORD ParseDottedAddress(const char* text) {
    if (text == nullptr) {
        return INADDR_NONE;
    }
    return inet_addr(text);
}

BOOL ResolveHostName(const char* name, DWORD* address) {
    std::vector<char> buffer;
    hostent entry{};
    DWORD error = 0;
    hostent* result =
        CallWithGrowingBuffer(buffer, &entry, &error,
                              [name](hostent* e, char* buf, size_t len, hostent** res, int* herr) {
                                  return gethostbyname_r(name, e, buf, len, res, herr);
                              });
    if (result == nullptr || result->h_addrtype != AF_INET || result->h_length != 4 ||
        result->h_addr_list == nullptr || result->h_addr_list[0] == nullptr) {
        SetLastError(result == nullptr ? error : WSANO_DATA);
        return FALSE;
    }
    std::memcpy(address, result->h_addr_list[0], 4);
    return TRUE;
}

BOOL LookupHostName(DWORD address, char* name, size_t size) {
    if (size > 0) {
        name[0] = '\0';
    }
    std::vector<char> buffer;
    hostent entry{};
    DWORD error = 0;
    hostent* result = CallWithGrowingBuffer(
        buffer, &entry, &error,
        [&address](hostent* e, char* buf, size_t len, hostent** res, int* herr) {
            return gethostbyaddr_r(&address, 4, AF_INET, e, buf, len, res, herr);
        });
    if (result == nullptr || result->h_name == nullptr) {
        SetLastError(result == nullptr ? error : WSANO_DATA);
        return FALSE;
    }
    if (size > 0) {
        CopyTextShown(name, size, result->h_name);
    }
    return TRUE;
}

}  // namespace platform
