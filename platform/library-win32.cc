// Libraries through the system's loader: the name is the file, found by the system's own
// search order, as a Windows program that names "ICMP.DLL" expects. The loader sets the
// thread's last-error code on every failure.
#include "platform/library.h"

namespace platform {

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
