// SPDX-License-Identifier: MIT
// Windows Sockets 1.1, from WSOCK32.DLL. Its host-entry calls return a record that belongs to
// the calling thread and is overwritten by that thread's next call, so every function copies
// what it needs out of the entry before it returns.
#include <cstring>

#include "platform/sockets.h"

namespace platform {

int SocketsStartup(WORD versionRequested, SOCKETSINFO* info) {
    WSADATA data;
    std::memset(&data, 0, sizeof data);
    const int result = WSAStartup(versionRequested, &data);
    if (result == 0 && info != nullptr) {
        info->wVersion = data.wVersion;
        info->wHighVersion = data.wHighVersion;
    }
    return result;
}

int SocketsCleanup() {
    return WSACleanup();
}

DWORD ParseDottedAddress(const char* text) {
    if (text == nullptr) {
        return INADDR_NONE;
    }
    return inet_addr(text);
}

BOOL ResolveHostName(const char* name, DWORD* address) {
    const hostent* entry = gethostbyname(name);
    if (entry == nullptr) {
        // The sockets service has set the thread's last-error code (WSAGetLastError is
        // GetLastError on Windows).
        return FALSE;
    }
    if (entry->h_addrtype != AF_INET || entry->h_length != 4 || entry->h_addr_list == nullptr ||
        entry->h_addr_list[0] == nullptr) {
        SetLastError(WSANO_DATA);
        return FALSE;
    }
    std::memcpy(address, entry->h_addr_list[0], 4);
    return TRUE;
}

BOOL LookupHostName(DWORD address, char* name, size_t size) {
    if (size > 0) {
        name[0] = '\0';
    }
    const hostent* entry = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
    if (entry == nullptr) {
        return FALSE;
    }
    if (entry->h_name == nullptr) {
        SetLastError(WSANO_DATA);
        return FALSE;
    }
    if (size > 0) {
        const size_t length = strnlen(entry->h_name, size - 1);
        std::memcpy(name, entry->h_name, length);
        name[length] = '\0';
    }
    return TRUE;
}

}  // namespace platform
