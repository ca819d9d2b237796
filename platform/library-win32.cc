// SPDX-License-Identifier: MIT
// Libraries through the system's loader: the name is the file, found by the system's own
// search order, or for a system service's library by its full path in the system folder. The
// loader sets the thread's last-error code on every failure.
#include <cstring>
#include <string>

#include "platform/library.h"

namespace platform {

HLIBRARY LoadServiceLibrary(const char* name) {
    if (name == nullptr || *name == '\0' || std::strpbrk(name, "\\/:") != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) {
        SetLastError(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::string path(folder, length);
    if (path.back() != '\\') {
        path += '\\';
    }
    path += name;
    // With a full path and this flag the libraries that this one loads (the system's ICMP.DLL
    // forwards to IPHLPAPI.DLL on some versions) are looked for in its own folder first, not in
    // the program's.
    return reinterpret_cast<HLIBRARY>(
        LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

HLIBRARY LoadSharedLibrary(const char* name) {
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HLIBRARY>(LoadLibraryA(name));
}

void* GetEntryPoint(HLIBRARY library, const char* name) {
    if (library == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

BOOL FreeSharedLibrary(HLIBRARY library) {
    if (library == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace platform
