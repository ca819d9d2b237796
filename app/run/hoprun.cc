// SPDX-License-Identifier: MIT
#include "app/run/hoprun.h"

#include <cstring>
#include <ctime>
#include <new>

#include "engine/icmptracer.h"
#include "platform/codepage.h"

namespace {

// The run's reporter: a hop reporter that also tells the window the address its host gave.
// Through the run as its window, it cancels the trace once the window has gone, so that a run
// whose window was closed ends instead of tracing on for nobody.
class CRunReporter : public CHopReporter {
public:
    explicit CRunReporter(CTraceRun* run) : CHopReporter(run), m_pRun(run) {}

    void OnResolved(DWORD address) override { m_pRun->ReportAddress(address); }

private:
    CTraceRun* m_pRun;
};

}  // namespace

BOOL CTraceRun::ReadHostText(char* buffer, size_t size) {
    if (size == 0) {
        return FALSE;
    }
    CHopRun* window = m_pWindow;
    return m_pLink->CarryOut([window, buffer, size] {
        platform::CopyTextCut(buffer, size, window->GetHostText().c_str());
    });
}

void CTraceRun::AddRow(HOPROW row) {
    CHopRun* window = m_pWindow;
    m_pLink->CarryOut([window, &row] { window->AddRow(row); });
}

void CTraceRun::ReportAddress(DWORD address) {
    CHopRun* window = m_pWindow;
    m_pLink->CarryOut([window, address] { window->OnHostResolved(address); });
}

BOOL CTraceRun::SetBusy(bool bBusy) {
    CHopRun* window = m_pWindow;
    return m_pLink->CarryOut([window, bBusy] { window->SetBusy(bBusy); });
}

CHopRun::~CHopRun() {
    m_pLink->Close();
    ReleaseWorker();
}

void CHopRun::OnStart() {
    // The Enter key reaches here without going through the Start button, and runs must never
    // overlap.
    if (IsRunning()) {
        return;
    }
    ReleaseWorker();
    m_runInfo = NoHopRun();
    platform::CopyTextCut(m_runInfo.szHost, sizeof m_runInfo.szHost, GetHostText().c_str());
    m_runInfo.tStarted = std::time(nullptr);
    SetBusy(true);
    ClearHopRows(GetHopTable());
    // A record of its own for every run: the previous run's worker may still be on its way out,
    // and what it reports about itself must not be taken for this run's worker.
    m_pRun = std::make_shared<CTraceRun>(m_pLink, this);
    auto* param = new (std::nothrow) std::shared_ptr<CTraceRun>(m_pRun);
    if (param == nullptr || !BeginWorker(TraceThreadProc, param, &m_hWorker)) {
        // No worker will ever end this run, so the window ends it here, and counts the worker
        // that never started as ended.
        delete param;
        m_hWorker = nullptr;
        m_pRun->MarkWorkerEnded();
        SetBusy(false);
    }
}

BOOL CHopRun::BeginWorker(platform::THREADPROC proc, void* param, platform::HTHREAD* thread) {
    return platform::StartThread(proc, param, thread);
}

void CHopRun::ReleaseWorker() {
    if (m_hWorker == nullptr) {
        return;
    }
    if (m_pRun->HasWorkerEnded()) {
        platform::JoinThread(m_hWorker, nullptr);
    } else {
        platform::DetachThread(m_hWorker);
    }
    m_hWorker = nullptr;
}

void CHopRun::SetBusy(bool bBusy) {
    EnableCloseItem(!bBusy);
    for (int id : kBusyControls) {
        EnableControl(id, !bBusy);
    }
}

void CHopRun::AddRow(HOPROW row) {
    InsertHopRow(GetHopTable(), row);
}

UINT TraceThreadProc(void* param) {
    std::unique_ptr<std::shared_ptr<CTraceRun>> owned(
        static_cast<std::shared_ptr<CTraceRun>*>(param));
    CTraceRun& run = **owned;

    // 1. An empty host buffer; every run looks up the hops' names.
    char szHost[kHostBufferSize];
    std::memset(szHost, 0, sizeof szHost);
    g_bResolveNames = TRUE;
    // 2. to 4. The host text, then the trace, whose reporter adds the rows. A window that
    //    closed before its host could be read has no run to do.
    if (run.ReadHostText(szHost, sizeof szHost)) {
        CHopArray hops;
        CRunReporter reporter(&run);
        reporter.Trace(szHost, hops, kRunMaxHops, kRunTimeoutMs, kRunProbesPerHop);
    }
    // 5. Idle again, then the run's end, which lets the window join this thread.
    run.SetBusy(false);
    run.MarkWorkerEnded();
    return 0;
}
