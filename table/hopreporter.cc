// SPDX-License-Identifier: MIT
#include "table/hopreporter.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/sockets.h"
#include "platform/thread.h"

BOOL g_bResolveNames = FALSE;

namespace {

// Room for any name the name services give: a DNS name has at most 255 characters, and a name
// from the hosts file that is longer is cut by the row's field, not by the lookup.
constexpr size_t kLookupNameSize = 1025;

}  // namespace

// A row waiting for its name or for the rows before it, or a lookup begun for a hop that is not
// reported yet.
struct PENDINGROW {
    HOPROW row;           // Only its name until the hop is reported.
    DWORD dwHop = 0;      // The hop.
    DWORD dwAddress = 0;  // The address looked up.
    BOOL bReady = FALSE;  // Its lookup is done.
    // Its lookup waits for WaitForRows (the trace is short of handles).
    BOOL bLookUpAgain = FALSE;
};

struct HOPROWQUEUE {
    std::mutex mutex;
    std::condition_variable changed;
    CHopWindow* pWindow = nullptr;                 // Null once the reporter has gone.
    std::deque<std::shared_ptr<PENDINGROW>> rows;  // Reported hops' rows, in hop order.
    // Lookups begun for hops that are not reported yet. Each becomes its hop's row when OnHop
    // reports that hop with the same address; those of hops that are never reported are let go.
    std::vector<std::shared_ptr<PENDINGROW>> early;
    BOOL bDelivering = FALSE;  // A thread is adding rows to the window.
    // The trace has had an echo handle refused: the process is short of descriptors or
    // processes, and lookups wait for WaitForRows rather than compete with the probes.
    BOOL bShortOfHandles = FALSE;
};

namespace {

// Adds the rows at the head of the queue that are ready, in order, unless another thread is
// already doing so (it then adds these too). The window is called without the queue's lock, so
// that lookups can finish meanwhile, and the delivering flag keeps the rows in order.
void DeliverRows(HOPROWQUEUE& queue) {
    std::unique_lock<std::mutex> lock(queue.mutex);
    if (queue.bDelivering) {
        return;
    }
    queue.bDelivering = TRUE;
    while (queue.pWindow != nullptr && !queue.rows.empty() && queue.rows.front()->bReady) {
        const HOPROW row = queue.rows.front()->row;
        queue.rows.pop_front();
        CHopWindow* window = queue.pWindow;
        lock.unlock();
        window->AddRow(row);
        lock.lock();
    }
    queue.bDelivering = FALSE;
    queue.changed.notify_all();
}

struct LOOKUPPARAM {
    std::shared_ptr<HOPROWQUEUE> queue;
    std::shared_ptr<CHopNameLookup> lookup;
    std::shared_ptr<PENDINGROW> pending;
    BOOL bLastTry = FALSE;  // A lookup that gives up makes the row ready without a name.
};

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
// ended. A null `lookup` asks the system's name services.
BOOL LookUpName(CHopNameLookup* lookup, DWORD address, char* name, size_t size, BOOL bLastTry) {
    auto lookUp = [&] {
        return lookup != nullptr ? lookup->LookupName(address, name, size)
                                 : platform::LookupHostName(address, name, size);
    };
    SetLastError(0);
    const auto started = std::chrono::steady_clock::now();
    BOOL named = lookUp();
    if (!named && !bLastTry &&
        GaveUpAtOnce(GetLastError(), std::chrono::steady_clock::now() - started)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        named = lookUp();
    }
    return named;
}

// Looks the row's name up, then hands the row on. One that finds no name while the trace is
// short of echo handles is left to WaitForRows, once the trace's probes are over.
void LookUpRow(const LOOKUPPARAM& param) {
    char name[kLookupNameSize];
    const BOOL named =
        LookUpName(param.lookup.get(), param.pending->dwAddress, name, sizeof name, param.bLastTry);
    {
        std::lock_guard<std::mutex> lock(param.queue->mutex);
        if (named) {
            platform::CopyTextCut(param.pending->row.szHostName,
                                  sizeof param.pending->row.szHostName, name);
        }
        if (!named && !param.bLastTry && param.queue->bShortOfHandles) {
            param.pending->bLookUpAgain = TRUE;
        } else {
            param.pending->bReady = TRUE;
        }
        param.queue->changed.notify_all();
    }
    DeliverRows(*param.queue);
}

UINT LookupThreadProc(void* param) {
    std::unique_ptr<LOOKUPPARAM> owned(static_cast<LOOKUPPARAM*>(param));
    LookUpRow(*owned);
    return 0;
}

// Starts the row's lookup on a thread of its own, through the reporter's BeginThread. FALSE when
// no thread could start.
BOOL StartLookup(CIcmpTracer& reporter, const LOOKUPPARAM& lookup) {
    std::unique_ptr<LOOKUPPARAM> param(new (std::nothrow) LOOKUPPARAM(lookup));
    platform::HTHREAD thread = nullptr;
    if (param == nullptr ||
        !reporter.BeginThread(lookup.pending->dwHop, LookupThreadProc, param.get(), &thread)) {
        return FALSE;
    }
    param.release();
    // The lookup ends by itself; it holds only what it shares with the reporter.
    platform::DetachThread(thread);
    return TRUE;
}

// Takes the lookup begun early for hop `hop` at `address` out of the early ones, and lets go of
// those of that hop and the ones before it, which can no longer be reported. Null when there
// was none.
// REQUIRES: the queue's mutex is held.
std::shared_ptr<PENDINGROW> TakeEarlyLookup(HOPROWQUEUE& queue, DWORD hop, DWORD address) {
    std::shared_ptr<PENDINGROW> found;
    std::erase_if(queue.early, [&](const std::shared_ptr<PENDINGROW>& early) {
        if (early->dwHop == hop && early->dwAddress == address && found == nullptr) {
            found = early;
        }
        return early->dwHop <= hop;
    });
    return found;
}

}  // namespace

BOOL CHopNameLookup::LookupName(DWORD address, char* name, size_t size) {
    return platform::LookupHostName(address, name, size);
}

CHopReporter::CHopReporter(CHopWindow* window, std::shared_ptr<CHopNameLookup> lookup)
    : m_pWindow(window), m_pLookup(std::move(lookup)) {
    // No exception may leave the reporter. Without memory for its queue of rows, it reports
    // every hop on the trace's own thread, lookup included, as each hop comes.
    try {
        if (m_pLookup == nullptr) {
            m_pLookup = std::make_shared<CHopNameLookup>();
        }
        m_pRows = std::make_shared<HOPROWQUEUE>();
        m_pRows->pWindow = m_pWindow;
    } catch (const std::bad_alloc&) {
        m_pRows.reset();
    }
}

CHopReporter::~CHopReporter() {
    if (m_pRows == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_pRows->mutex);
    m_pRows->pWindow = nullptr;
    m_pRows->rows.clear();
    m_pRows->early.clear();
    m_pRows->changed.wait(lock, [this] { return !m_pRows->bDelivering; });
}

BOOL CHopReporter::OnProbe(DWORD, PROBEINFO*) {
    return TRUE;
}

void CHopReporter::OnHandleRefused() {
    if (m_pRows != nullptr) {
        std::lock_guard<std::mutex> lock(m_pRows->mutex);
        m_pRows->bShortOfHandles = TRUE;
    }
}

void CHopReporter::OnHopAnswered(DWORD hopNumber, DWORD address) {
    if (!g_bResolveNames || m_pRows == nullptr) {
        return;
    }
    std::shared_ptr<PENDINGROW> pending;
    try {
        pending = std::make_shared<PENDINGROW>();
        pending->dwHop = hopNumber;
        pending->dwAddress = address;
        std::lock_guard<std::mutex> lock(m_pRows->mutex);
        if (m_pRows->bShortOfHandles) {
            return;
        }
        m_pRows->early.push_back(pending);
    } catch (const std::bad_alloc&) {
        // The lookup is then made when the hop is reported, as without this notification.
        return;
    }
    if (!StartLookup(*this, LOOKUPPARAM{m_pRows, m_pLookup, pending})) {
        std::lock_guard<std::mutex> lock(m_pRows->mutex);
        std::erase(m_pRows->early, pending);
    }
}

BOOL CHopReporter::OnHop(DWORD hopNumber, HOPINFO* hop) {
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

    std::shared_ptr<PENDINGROW> pending;
    BOOL startLookup = FALSE;
    if (m_pRows != nullptr) {
        try {
            std::lock_guard<std::mutex> lock(m_pRows->mutex);
            pending = TakeEarlyLookup(*m_pRows, hopNumber, hop->dwAddress);
            if (pending != nullptr) {
                // Its lookup began before the hop's turn and may have written the name already.
                std::memcpy(row.szHostName, pending->row.szHostName, sizeof row.szHostName);
                pending->row = row;
            } else {
                pending = std::make_shared<PENDINGROW>();
                pending->row = row;
                pending->dwHop = hopNumber;
                pending->dwAddress = hop->dwAddress;
                pending->bReady = g_bResolveNames ? FALSE : TRUE;
                pending->bLookUpAgain = g_bResolveNames && m_pRows->bShortOfHandles;
                startLookup = g_bResolveNames && !m_pRows->bShortOfHandles;
            }
            m_pRows->rows.push_back(pending);
        } catch (const std::bad_alloc&) {
            pending.reset();
            startLookup = FALSE;
        }
    }
    if (startLookup) {
        if (StartLookup(*this, LOOKUPPARAM{m_pRows, m_pLookup, pending})) {
            return TRUE;
        }
        // No thread for the lookup: the row leaves the queue again, where nothing else takes a
        // row that is not ready, and is made here like a row that had no room in the queue.
        std::lock_guard<std::mutex> lock(m_pRows->mutex);
        std::erase(m_pRows->rows, pending);
        pending.reset();
    }
    if (pending == nullptr) {
        // The row is made on the trace's thread, lookup included, once the rows before it have
        // reached the window, so that the order stays the same: the rows of a trace of one hop
        // at a time.
        WaitForRows();
        char name[kLookupNameSize];
        if (g_bResolveNames &&
            LookUpName(m_pLookup.get(), hop->dwAddress, name, sizeof name, FALSE)) {
            platform::CopyTextCut(row.szHostName, sizeof row.szHostName, name);
        }
        m_pWindow->AddRow(row);
        return TRUE;
    }
    DeliverRows(*m_pRows);
    return TRUE;
}

void CHopReporter::WaitForRows() {
    if (m_pRows == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_pRows->mutex);
    for (;;) {
        m_pRows->changed.wait(lock, [this] {
            return !m_pRows->bDelivering &&
                   (m_pRows->rows.empty() || m_pRows->rows.front()->bLookUpAgain);
        });
        if (m_pRows->rows.empty()) {
            return;
        }
        // The first row's lookup waits for the trace to be over, or found no name while the trace
        // was short of handles; it is made here, the last try.
        const std::shared_ptr<PENDINGROW> pending = m_pRows->rows.front();
        pending->bLookUpAgain = FALSE;
        lock.unlock();
        LookUpRow(LOOKUPPARAM{m_pRows, m_pLookup, pending, TRUE});
        lock.lock();
    }
}
