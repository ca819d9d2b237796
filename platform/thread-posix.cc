// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/thread.h"

// Who frees the record: the joining thread, or, once the thread is detached, whichever of the
// thread's end and the detach comes last.
enum : int { kRunning = 0, kEnded = 1, kDetached = 2 };

struct platform::THREADRECORD {
    pthread_t thread;
    THREADPROC proc;
    void* param;
    UINT exitCode;
    std::atomic<int> state;
};

namespace platform {

namespace {

void* Trampoline(void* arg) {
    THREADRECORD* record = static_cast<THREADRECORD*>(arg);
    record->exitCode = record->proc(record->param);
    if (record->state.exchange(kEnded) == kDetached) {
        delete record;
    }
    return nullptr;
}

// The signals a worker leaves to the other threads: every one that arrives from outside. Those
// that a fault of the thread itself raises stay unblocked, because blocking them would turn a
// crash report into a silent end.
void WorkerSignalMask(sigset_t* set) {
    sigfillset(set);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
        sigdelset(set, fault);
    }
}

}  // namespace

BOOL StartThread(THREADPROC proc, void* param, HTHREAD* thread) {
    *thread = nullptr;
    THREADRECORD* record = new (std::nothrow) THREADRECORD{pthread_t(), proc, param, 0, {kRunning}};
    if (record == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // A new thread inherits the creating thread's signal mask, so the mask is narrowed around
    // the creation and given back afterwards.
    sigset_t workerMask, savedMask;
    WorkerSignalMask(&workerMask);
    pthread_sigmask(SIG_BLOCK, &workerMask, &savedMask);
    int rc = pthread_create(&record->thread, nullptr, Trampoline, record);
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    if (rc != 0) {
        delete record;
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE);
        return FALSE;
    }
    *thread = record;
    return TRUE;
}

BOOL JoinThread(HTHREAD thread, DWORD* exitCode) {
    if (thread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int rc = pthread_join(thread->thread, nullptr);
    if (rc != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (exitCode != nullptr) {
        *exitCode = thread->exitCode;
    }
    delete thread;
    return TRUE;
}

BOOL DetachThread(HTHREAD thread) {
    if (thread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int rc = pthread_detach(thread->thread);
    if (rc != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (thread->state.exchange(kDetached) == kEnded) {
        delete thread;
    }
    return TRUE;
}

}  // namespace platform
