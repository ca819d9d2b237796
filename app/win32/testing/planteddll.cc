// SPDX-License-Identifier: MIT
// A library planted beside the program under the name of a system library that the program
// uses ("ICMP.DLL", "WSOCK32.DLL", "COMCTL32.DLL"), as anyone who can write to the program's
// folder could plant one. The moment it is loaded it leaves a file beside itself, its own name
// with ".loaded" added, for the program's test to find; as "ICMP.DLL" every probe would also seem
// to reach 6.6.6.6 in 666 ms. The program must never load it under any of the names.
#include "platform/types.h"  // The sockets header, then windows.h.

#include <ipexport.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(instance, path, sizeof path);
        if (length > 0 && length < sizeof path) {
            const std::string mark = std::string(path, length) + ".loaded";
            HANDLE file = CreateFileA(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
            }
        }
    }
    return TRUE;
}

extern "C" {

__declspec(dllexport) HANDLE WINAPI IcmpCreateFile() {
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1));
}

__declspec(dllexport) BOOL WINAPI IcmpCloseHandle(HANDLE) {
    return TRUE;
}

__declspec(dllexport) DWORD WINAPI
    IcmpSendEcho(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID reply,
                 DWORD replySize, DWORD) {
    if (replySize < sizeof(ICMP_ECHO_REPLY)) {
        SetLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    ICMP_ECHO_REPLY* record = static_cast<ICMP_ECHO_REPLY*>(reply);
    ZeroMemory(record, sizeof *record);
    record->Address = htonl(0x06060606u);
    record->Status = IP_SUCCESS;
    record->RoundTripTime = 666;
    return 1;
}

}  // extern "C"
