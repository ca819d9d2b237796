// SPDX-License-Identifier: MIT
// The echo service as the program gets it: "ICMP.DLL" loaded at run time from beside the
// executable, and its three entry points looked up by name.
#pragma once

#include "platform/icmpapi.h"
#include "platform/library.h"

struct EchoService {
    PFNICMPCREATEFILE create = nullptr;
    PFNICMPSENDECHO send = nullptr;
    PFNICMPCLOSEHANDLE close = nullptr;

    // TRUE when the library loaded with all three entry points. It stays loaded for the rest of
    // the process.
    bool Load() {
        platform::HLIBRARY library = platform::LoadSharedLibrary("ICMP.DLL");
        if (library == nullptr) {
            return false;
        }
        create =
            reinterpret_cast<PFNICMPCREATEFILE>(platform::GetEntryPoint(library, "IcmpCreateFile"));
        send = reinterpret_cast<PFNICMPSENDECHO>(platform::GetEntryPoint(library, "IcmpSendEcho"));
        close = reinterpret_cast<PFNICMPCLOSEHANDLE>(
            platform::GetEntryPoint(library, "IcmpCloseHandle"));
        return create != nullptr && send != nullptr && close != nullptr;
    }
};
