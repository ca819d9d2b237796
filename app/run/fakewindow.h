// SPDX-License-Identifier: MIT
// A main window for the run's tests without any toolkit: its controls, its system menu's Close
// item, its version box and its clipboard are plain fields, its table the in-memory one, and the
// test's own thread is the window's thread, carrying out the worker's requests whenever the test
// pumps them.
//
// Thread-safety: as a window: everything is for the test's thread, which stands for the
// window's; the worker reaches it only through the link.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/run/hoprun.h"
#include "app/run/mainwindow.h"
#include "app/run/windowlink.h"
#include "engine/icmptracer.h"
#include "table/memtable.h"

// A link whose calls wait in a queue until the window's thread pumps them.
class CQueuedWindowLink final : public CPostedWindowLink {
public:
    // Carries out queued calls until `done` holds; FALSE when it still does not hold after
    // `limit`.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The condition may change on another thread without a call (a held probe), so
                // look again now and then.
                m_queued.wait_for(lock, std::chrono::milliseconds(5),
                                  [&] { return !m_calls.empty(); });
                if (m_calls.empty()) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        return done();
                    }
                    continue;
                }
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
        return true;
    }

    // Calls that no one carried out, dropped as a closed window's pending calls are.
    void Discard() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    size_t Queued() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }

protected:
    void Post(std::function<void()> call) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_queued.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::function<void()>> m_calls;
};

class CFakeWindow final : public CHopMainWindow {
public:
    CFakeWindow() : CFakeWindow(std::make_shared<CQueuedWindowLink>()) {}
    ~CFakeWindow() override {
        BeginClosing();
        m_pQueue->Discard();
    }

    std::string GetHostText() override { return m_host; }
    CMemHopTable& GetHopTable() override { return m_table; }
    BOOL IsControlEnabled(int id) override { return m_enabled.at(id); }
    void EnableControl(int id, BOOL bEnable) override {
        m_enabled.at(id) = bEnable;
        m_changes.push_back(std::to_string(id) + (bEnable ? " on" : " off"));
    }
    void EnableCloseItem(BOOL bEnable) override {
        m_bCloseItem = bEnable;
        m_changes.push_back(bEnable ? "close item on" : "close item off");
    }
    void ShowVersionBox() override { ++m_nVersionBoxes; }
    BOOL IsCloseItemEnabled() override { return m_bCloseItem; }
    BOOL PutTextOnClipboard(const std::string& text) override {
        m_clipboard = text;
        return TRUE;
    }
    const char* GetClipboardLineEnd() const override { return "\r\n"; }

    bool IsIdle() const {
        return m_bCloseItem && m_enabled.at(IDC_HOSTNAME) && m_enabled.at(IDC_START) &&
               m_enabled.at(IDCANCEL);
    }
    bool IsBusy() const {
        return !m_bCloseItem && !m_enabled.at(IDC_HOSTNAME) && !m_enabled.at(IDC_START) &&
               !m_enabled.at(IDCANCEL);
    }

    // Carries out the worker's requests until `done` holds (at most 20 s).
    bool PumpUntil(const std::function<bool()>& done) { return m_pQueue->PumpUntil(done); }
    // Until the run is over: idle again, its worker ended, and the engine's hop threads, which
    // may still finish probes past the destination, gone too, so that nothing of this run is
    // left to disturb the next.
    bool PumpUntilRunEnded() {
        return PumpUntil([this] {
            return IsIdle() && GetCurrentRun()->HasWorkerEnded() &&
                   CIcmpTracer::HopThreadsRunning() == 0;
        });
    }
    CQueuedWindowLink& Queue() { return *m_pQueue; }

    std::string m_host = "127.0.0.2";
    CMemHopTable m_table;
    std::vector<std::string> m_changes;  // Every switch of a control, in order.
    BOOL m_bFailStart = FALSE;           // The worker's start fails.
    int m_nVersionBoxes = 0;             // Version boxes shown.
    std::string m_clipboard;             // The clipboard's text.

protected:
    BOOL BeginWorker(platform::THREADPROC proc, void* param, platform::HTHREAD* thread) override {
        if (m_bFailStart) {
            *thread = nullptr;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        return CHopRun::BeginWorker(proc, param, thread);
    }

private:
    explicit CFakeWindow(std::shared_ptr<CQueuedWindowLink> link)
        : CHopMainWindow(link), m_pQueue(std::move(link)) {
        InitHopTable();
    }

    std::shared_ptr<CQueuedWindowLink> m_pQueue;
    std::map<int, BOOL> m_enabled = {{IDC_HOSTNAME, TRUE}, {IDC_START, TRUE}, {IDCANCEL, TRUE}};
    BOOL m_bCloseItem = TRUE;
};
