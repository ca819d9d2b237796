#include "table/hopreporter.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#include "platform/codepage.h"
#include "platform/sockets.h"
#include "platform/thread.h"

BOOL g_bResolveNames = FALSE;

namespace {

// Room for any name the name services give: a DNS name has at most 255 characters, and a name
// from the hosts file that is longer is cut by the row's field, not by the lookup.
constexpr size_t kLookupNameSize = 1025;

}  // namespace

// A row waiting for its name or for the rows before it.
struct PENDINGROW {
    HOPROW row;
    BOOL bReady = FALSE;  // Its lookup is done.
};

struct HOPROWQUEUE {
    std::mutex mutex;
    std::condition_variable changed;
    CHopWindow* pWindow = nullptr;                 // Null once the reporter has gone.
    std::deque<std::shared_ptr<PENDINGROW>> rows;  // In hop order.
    BOOL bDelivering = FALSE;                      // A thread is adding rows to the window.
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
    DWORD dwAddress;
};

// Looks the row's name up, then hands the row on.
void LookUpRow(const LOOKUPPARAM& param) {
    char name[kLookupNameSize];
    const BOOL named = param.lookup->LookupName(param.dwAddress, name, sizeof name);
    {
        std::lock_guard<std::mutex> lock(param.queue->mutex);
        if (named) {
            platform::CopyTextCut(param.pending->row.szHostName,
                                  sizeof param.pending->row.szHostName, name);
        }
        param.pending->bReady = TRUE;
    }
    DeliverRows(*param.queue);
}

UINT LookupThreadProc(void* param) {
    std::unique_ptr<LOOKUPPARAM> owned(static_cast<LOOKUPPARAM*>(param));
    LookUpRow(*owned);
    return 0;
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
    m_pRows->changed.wait(lock, [this] { return !m_pRows->bDelivering; });
}

BOOL CHopReporter::OnProbe(DWORD, PROBEINFO*) {
    return TRUE;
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
    if (m_pRows != nullptr) {
        try {
            pending = std::make_shared<PENDINGROW>();
            pending->row = row;
            pending->bReady = g_bResolveNames ? FALSE : TRUE;
            std::lock_guard<std::mutex> lock(m_pRows->mutex);
            m_pRows->rows.push_back(pending);
        } catch (const std::bad_alloc&) {
            pending.reset();
        }
    }
    if (pending == nullptr) {
        // No room for the row to wait in the queue: it is made here, on the trace's thread, once
        // the rows before it have reached the window, so that the order stays the same.
        WaitForRows();
        char name[kLookupNameSize];
        if (g_bResolveNames &&
            (m_pLookup != nullptr ? m_pLookup->LookupName(hop->dwAddress, name, sizeof name)
                                  : platform::LookupHostName(hop->dwAddress, name, sizeof name))) {
            platform::CopyTextCut(row.szHostName, sizeof row.szHostName, name);
        }
        m_pWindow->AddRow(row);
        return TRUE;
    }
    if (!pending->bReady) {
        std::unique_ptr<LOOKUPPARAM> param(
            new (std::nothrow) LOOKUPPARAM{m_pRows, m_pLookup, pending, hop->dwAddress});
        platform::HTHREAD thread = nullptr;
        if (param != nullptr && platform::StartThread(LookupThreadProc, param.get(), &thread)) {
            param.release();
            // The lookup ends by itself; it holds only what it shares with the reporter.
            platform::DetachThread(thread);
            return TRUE;
        }
        // Without a thread the lookup runs here, as part of the trace.
        LOOKUPPARAM here{m_pRows, m_pLookup, pending, hop->dwAddress};
        LookUpRow(here);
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
    m_pRows->changed.wait(lock, [this] { return m_pRows->rows.empty() && !m_pRows->bDelivering; });
}
