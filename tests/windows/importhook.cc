// SPDX-License-Identifier: MIT
#include "tests/windows/importhook.h"

#include <windows.h>

#include <cstring>

namespace testing_windows {

// Walks the running executable's own PE headers in memory, from the DOS header to the import
// descriptors, and swaps one address in the table its calls go through. Offsets in these
// structures are relative to the module base, so each is added to it before use. The search stops
// at the first match, and null also comes back when the matching entry cannot be made writable.
void* ReplaceImport(const char* dll, const char* function, void* replacement) {
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto* import =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        // DLL names match in any case, function names only exactly. Without the original thunks
        // there are no names to search.
        if (lstrcmpiA(reinterpret_cast<const char*>(base + import->Name), dll) != 0 ||
            import->OriginalFirstThunk == 0) {
            continue;
        }
        // The names are in the original thunks, the addresses the loader wrote in the others,
        // entry for entry.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            // An import by ordinal holds a number, not the offset of a name, so following it would
            // read a wrong address.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) {
                continue;
            }
            DWORD protection = 0;
            // The table's page may be read-only, where a plain write would fault.
            if (!VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function,
                                PAGE_READWRITE, &protection)) {
                return nullptr;
            }
            void* previous = reinterpret_cast<void*>(addresses->u1.Function);
            addresses->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            // The last argument must not be null or the call fails, so the variable is reused.
            VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection,
                           &protection);
            return previous;
        }
    }
    return nullptr;
}

}  // namespace testing_windows
