// SPDX-License-Identifier: MIT
#include "table/hopreporter.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "platform/codepage.h"
#include "platform/sockets.h"

BOOL g_bResolveNames = FALSE;

namespace {

// Room for any name the name services give: a DNS name has at most 255 characters, and a name
// from the hosts file that is longer is cut by the row's field, not by the lookup.
constexpr size_t kLookupNameSize = 1025;

// Whether a lookup that found no name gave up at once for a reason that may pass: the
// resolver's temporary failure or internal error, which is also what it says when it finds no
// descriptor to read the hosts file or to ask a name server with. A name server that does not
// answer gives the temporary failure too, but only after its time-out.
BOOL GaveUpAtOnce(DWORD error, std::chrono::steady_clock::duration took) {
    return (error == WSATRY_AGAIN || error == WSANO_RECOVERY) &&
           took < std::chrono::milliseconds(100);
}

// Looks the name of `address` up into `name`. A lookup that gave up at once is tried once more
// a moment later, unless it is the last try, when the probes that held the descriptors may have
// ended.
BOOL LookUpName(CHopNameLookup& lookup, DWORD address, char* name, size_t size, BOOL bLastTry) {
    SetLastError(0);
    const auto started = std::chrono::steady_clock::now();
    BOOL named = lookup.LookupName(address, name, size);
    if (!named && !bLastTry &&
        GaveUpAtOnce(GetLastError(), std::chrono::steady_clock::now() - started)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        named = lookup.LookupName(address, name, size);
    }
    return named;
}

}  // namespace

class CHopNames final : public CHopWork {
public:
    explicit CHopNames(std::shared_ptr<CHopNameLookup> lookup) : m_pLookup(std::move(lookup)) {}

    BOOL DoHopWork(DWORD hopNumber, DWORD address, BOOL bLastTry) override {
        char name[kLookupNameSize];
        const BOOL named = LookUpName(*m_pLookup, address, name, sizeof name, bLastTry);
        NAME& slot = m_names[hopNumber & 0xFF];
        slot.bLookedUp = TRUE;
        slot.dwAddress = address;
        slot.szName[0] = '\0';
        if (named) {
            platform::CopyTextCut(slot.szName, sizeof slot.szName, name);
        }
        return named;
    }

    // The name the hop's work found for `address` into `name` (empty for none); FALSE when its
    // work found none for that address.
    // REQUIRES: the hop's work, if any, has ended (the engine ends it before OnHop).
    BOOL Take(DWORD hopNumber, DWORD address, char* name, size_t size) const {
        const NAME& slot = m_names[hopNumber & 0xFF];
        if (!slot.bLookedUp || slot.dwAddress != address) {
            return FALSE;
        }
        platform::CopyTextCut(name, size, slot.szName);
        return TRUE;
    }

private:
    // One hop's: each is written by that hop's work alone, before the trace's thread reads it.
    struct NAME {
        BOOL bLookedUp = FALSE;
        DWORD dwAddress = 0;
        char szName[sizeof HOPROW::szHostName] = {};
    };
    std::shared_ptr<CHopNameLookup> m_pLookup;
    NAME m_names[256];
};

BOOL CHopNameLookup::LookupName(DWORD address, char* name, size_t size) {
    return platform::LookupHostName(address, name, size);
}

CHopReporter::CHopReporter(CHopWindow* window, std::shared_ptr<CHopNameLookup> lookup)
    : m_pWindow(window), m_pLookup(std::move(lookup)) {
    if (m_pLookup == nullptr) {
        // No exception may leave the reporter: without memory for its lookup object it finds
        // no names.
        m_pLookup.reset(new (std::nothrow) CHopNameLookup);
    }
}

CHopReporter::~CHopReporter() = default;

BOOL CHopReporter::OnProbe(DWORD, PROBEINFO*) {
    return m_pWindow->IsOpen();
}

std::shared_ptr<CHopWork> CHopReporter::GetHopWork() {
    m_pNames.reset();
    if (g_bResolveNames && m_pLookup != nullptr) {
        m_pNames.reset(new (std::nothrow) CHopNames(m_pLookup));
    }
    return m_pNames;
}

BOOL CHopReporter::OnHop(DWORD hopNumber, HOPINFO* hop) {
    if (!m_pWindow->IsOpen()) {
        return FALSE;
    }
    if (hop->dwStatus != 0) {
        return TRUE;
    }
    HOPROW row;
    std::memset(&row, 0, sizeof row);
    row.dwHop = hopNumber;
    row.dwMin = hop->dwMin;
    row.dwAvg = hop->dwAvg;
    row.dwMax = hop->dwMax;
    FormatDottedAddress(hop->dwAddress, row.szAddress, sizeof row.szAddress);
    if (g_bResolveNames && m_pLookup != nullptr &&
        (m_pNames == nullptr ||
         !m_pNames->Take(hopNumber, hop->dwAddress, row.szHostName, sizeof row.szHostName))) {
        // No work found this hop's name (a trace without it, or a hop reported by hand): it is
        // looked up here, as a trace of one hop at a time does it.
        char name[kLookupNameSize];
        if (LookUpName(*m_pLookup, hop->dwAddress, name, sizeof name, FALSE)) {
            platform::CopyTextCut(row.szHostName, sizeof row.szHostName, name);
        }
    }
    m_pWindow->AddRow(row);
    return TRUE;
}
