// SPDX-License-Identifier: MIT
// Windows Sockets 1.1, from the system folder's WSOCK32.DLL, bound at run time. Imported by
// name, the library would be looked for in the program's own folder first, where anyone who can
// write to that folder (a downloads folder, say) could put a library of theirs for the program
// to run; bound through LoadServiceLibrary, only the system's own copy is used. Its host-entry
// calls return a record that belongs to the calling thread and is overwritten by that thread's
// next call, so every function copies what it needs out of the entry before it returns.
#include <cstring>
#include <mutex>

#include "platform/codepage.h"
#include "platform/library.h"
#include "platform/sockets.h"

namespace platform {
namespace {

using PFNSTARTUP = int(WSAAPI*)(WORD, WSADATA*);
using PFNCLEANUP = int(WSAAPI*)();
using PFNGETHOSTBYNAME = hostent*(WSAAPI*)(const char*);
using PFNGETHOSTBYADDR = hostent*(WSAAPI*)(const char*, int, int);
using PFNINETADDR = unsigned long(WSAAPI*)(const char*);

// The library's entry points; all null when it could not be loaded or lacks one of them. The
// library stays loaded until the process ends: the host-entry records it hands out and its
// per-thread state must outlive every call.
struct SOCKETSBINDING {
    PFNSTARTUP pfnStartup = nullptr;
    PFNCLEANUP pfnCleanup = nullptr;
    PFNGETHOSTBYNAME pfnGetHostByName = nullptr;
    PFNGETHOSTBYADDR pfnGetHostByAddr = nullptr;
    PFNINETADDR pfnInetAddr = nullptr;
    DWORD dwLoadError = ERROR_SUCCESS;  // Why it is not bound, when it is not.
};

SOCKETSBINDING g_binding;
std::once_flag g_bound;

SOCKETSBINDING& Binding() {
    std::call_once(g_bound, [] {
        const HLIBRARY library = LoadServiceLibrary("WSOCK32.DLL");
        if (library == nullptr) {
            g_binding.dwLoadError = GetLastError();
            return;
        }
        SOCKETSBINDING bound;
        bound.pfnStartup = reinterpret_cast<PFNSTARTUP>(GetEntryPoint(library, "WSAStartup"));
        bound.pfnCleanup = reinterpret_cast<PFNCLEANUP>(GetEntryPoint(library, "WSACleanup"));
        bound.pfnGetHostByName =
            reinterpret_cast<PFNGETHOSTBYNAME>(GetEntryPoint(library, "gethostbyname"));
        bound.pfnGetHostByAddr =
            reinterpret_cast<PFNGETHOSTBYADDR>(GetEntryPoint(library, "gethostbyaddr"));
        bound.pfnInetAddr = reinterpret_cast<PFNINETADDR>(GetEntryPoint(library, "inet_addr"));
        if (bound.pfnStartup == nullptr || bound.pfnCleanup == nullptr ||
            bound.pfnGetHostByName == nullptr || bound.pfnGetHostByAddr == nullptr ||
            bound.pfnInetAddr == nullptr) {
            g_binding.dwLoadError = ERROR_PROC_NOT_FOUND;
            return;
        }
        g_binding = bound;
    });
    return g_binding;
}

// FALSE, with the binding's failure as the last-error code, when the library is not bound.
BOOL IsBound(const SOCKETSBINDING& binding) {
    if (binding.pfnStartup == nullptr) {
        SetLastError(binding.dwLoadError);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int SocketsStartup(WORD versionRequested, SOCKETSINFO* info) {
    const SOCKETSBINDING& binding = Binding();
    if (!IsBound(binding)) {
        // As the sockets start itself says when the system has no sockets service to give.
        return WSASYSNOTREADY;
    }
    WSADATA data;
    std::memset(&data, 0, sizeof data);
    const int result = binding.pfnStartup(versionRequested, &data);
    if (result == 0 && info != nullptr) {
        info->wVersion = data.wVersion;
        info->wHighVersion = data.wHighVersion;
    }
    return result;
}

int SocketsCleanup() {
    const SOCKETSBINDING& binding = Binding();
    return IsBound(binding) ? binding.pfnCleanup() : SOCKET_ERROR;
}

DWORD ParseDottedAddress(const char* text) {
    const SOCKETSBINDING& binding = Binding();
    if (text == nullptr || !IsBound(binding)) {
        return INADDR_NONE;
    }
    return binding.pfnInetAddr(text);
}

BOOL ResolveHostName(const char* name, DWORD* address) {
    const SOCKETSBINDING& binding = Binding();
    if (!IsBound(binding)) {
        return FALSE;
    }
    const hostent* entry = binding.pfnGetHostByName(name);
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
    const SOCKETSBINDING& binding = Binding();
    if (!IsBound(binding)) {
        return FALSE;
    }
    const hostent* entry =
        binding.pfnGetHostByAddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
    if (entry == nullptr) {
        return FALSE;
    }
    if (entry->h_name == nullptr) {
        SetLastError(WSANO_DATA);
        return FALSE;
    }
    if (size > 0) {
        CopyTextShown(name, size, entry->h_name);
    }
    return TRUE;
}

void* ReplaceSocketsCall(const char* function, void* replacement) {
    SOCKETSBINDING& binding = Binding();
    if (!IsBound(binding) || function == nullptr) {
        return nullptr;
    }
    void** slot = nullptr;
    if (std::strcmp(function, "WSAStartup") == 0) {
        slot = reinterpret_cast<void**>(&binding.pfnStartup);
    } else if (std::strcmp(function, "WSACleanup") == 0) {
        slot = reinterpret_cast<void**>(&binding.pfnCleanup);
    } else if (std::strcmp(function, "gethostbyname") == 0) {
        slot = reinterpret_cast<void**>(&binding.pfnGetHostByName);
    } else if (std::strcmp(function, "gethostbyaddr") == 0) {
        slot = reinterpret_cast<void**>(&binding.pfnGetHostByAddr);
    } else if (std::strcmp(function, "inet_addr") == 0) {
        slot = reinterpret_cast<void**>(&binding.pfnInetAddr);
    }
    if (slot == nullptr) {
        return nullptr;
    }
    void* const previous = *slot;
    *slot = replacement;
    return previous;
}

}  // namespace platform
