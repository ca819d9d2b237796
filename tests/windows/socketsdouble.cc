// SPDX-License-Identifier: MIT
#include "tests/windows/socketsdouble.h"

#include <atomic>

#include "platform/sockets.h"

namespace testing_windows {
namespace {

// The replacement functions receive no object pointer, so the script and the counts live at
// namespace scope, shared by all instances.
std::atomic<int> g_nResult{0};
std::atomic<WORD> g_wGranted{0x0101};
std::atomic<WORD> g_wRequested{0};
std::atomic<int> g_nStarts{0};
std::atomic<int> g_nCleanups{0};

int WSAAPI ScriptedStartup(WORD version, WSADATA* data) {
    ++g_nStarts;
    g_wRequested = version;
    // Read once, so the test below and the returned value agree even if Answer runs in between.
    const int result = g_nResult;
    if (result == 0) {
        ZeroMemory(data, sizeof *data);
        // The grant ignores the request: with 0x0101 scripted, a caller asking for 0x0202 still
        // gets 1.1.
        data->wVersion = g_wGranted;
        data->wHighVersion = 0x0202;
    }
    return result;
}

int WSAAPI CountedCleanup() {
    ++g_nCleanups;
    return 0;
}

}  // namespace

CSocketsDouble::CSocketsDouble(int result, WORD granted) {
    // Scripted before the functions are swapped in, so the first start cannot see an earlier
    // double's answer.
    Answer(result, granted);
    m_pStartup =
        platform::ReplaceSocketsCall("WSAStartup", reinterpret_cast<void*>(&ScriptedStartup));
    m_pCleanup =
        platform::ReplaceSocketsCall("WSACleanup", reinterpret_cast<void*>(&CountedCleanup));
}

CSocketsDouble::~CSocketsDouble() {
    // Each pointer is tested separately, so a lone successful replacement is still undone.
    if (m_pStartup != nullptr) {
        platform::ReplaceSocketsCall("WSAStartup", m_pStartup);
    }
    if (m_pCleanup != nullptr) {
        platform::ReplaceSocketsCall("WSACleanup", m_pCleanup);
    }
}

void CSocketsDouble::Answer(int result, WORD granted) {
    g_nResult = result;
    g_wGranted = granted;
    g_wRequested = 0;
    g_nStarts = 0;
    g_nCleanups = 0;
}

int CSocketsDouble::GetStarts() const {
    return g_nStarts;
}

int CSocketsDouble::GetCleanups() const {
    return g_nCleanups;
}

WORD CSocketsDouble::GetRequestedVersion() const {
    return g_wRequested;
}

}  // namespace testing_windows
