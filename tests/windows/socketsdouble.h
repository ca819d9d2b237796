// SPDX-License-Identifier: MIT
// A stand-in for the sockets service's start and clean-up (WSOCK32's WSAStartup and
// WSACleanup, through platform::ReplaceSocketsCall), for the tests of the code that starts
// Windows Sockets: the start answers as a test scripts it, and both count their calls.
//
// Thread-safety: one at a time, made and ended while no other thread starts or cleans up
// sockets; the calls it counts may come from any thread.
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

namespace testing_windows {

class CSocketsDouble {
public:
    // In place from now on, answering as Answer says.
    explicit CSocketsDouble(int result = 0, WORD granted = 0x0101);
    // Puts the system's functions back.
    ~CSocketsDouble();
    CSocketsDouble(const CSocketsDouble&) = delete;
    CSocketsDouble& operator=(const CSocketsDouble&) = delete;

    // FALSE when the sockets library could not be bound, so that nothing was replaced.
    BOOL IsInPlace() const { return m_pStartup != nullptr && m_pCleanup != nullptr; }

    // From now on a start returns `result`; when that is 0 it grants version `granted` (as
    // wVersion, with 2.2 as wHighVersion). The counts start again from 0.
    void Answer(int result, WORD granted);

    int GetStarts() const;
    int GetCleanups() const;
    // The version that the last start asked for.
    WORD GetRequestedVersion() const;

private:
    void* m_pStartup;
    void* m_pCleanup;
};

}  // namespace testing_windows
