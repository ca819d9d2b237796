// SPDX-License-Identifier: MIT
// Threads started through the C run-time's _beginthreadex, which sets up the run-time's
// per-thread data that CreateThread alone would leave out. Windows delivers no asynchronous
// signals to threads, so a worker needs no signal mask here.
#include <process.h>

#include <cerrno>
#include <new>

#include "platform/thread.h"

struct platform::THREADRECORD {
    HANDLE handle;
};

namespace platform {

namespace {

// What the new thread runs. It belongs to the thread, which frees it, so that a detach never
// races with the thread's start.
struct THREADSTART {
    THREADPROC proc;
    void* param;
};

unsigned __stdcall Trampoline(void* arg) {
    THREADSTART* start = static_cast<THREADSTART*>(arg);
    const THREADPROC proc = start->proc;
    void* const param = start->param;
    delete start;
    return proc(param);
}

}  // namespace

BOOL StartThread(THREADPROC proc, void* param, HTHREAD* thread) {
    *thread = nullptr;
    THREADRECORD* record = new (std::nothrow) THREADRECORD{nullptr};
    THREADSTART* start = new (std::nothrow) THREADSTART{proc, param};
    if (record == nullptr || start == nullptr) {
        delete record;
        delete start;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const uintptr_t handle = _beginthreadex(nullptr, 0, Trampoline, start, 0, nullptr);
    if (handle == 0) {
        const DWORD error = errno == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : GetLastError();
        delete record;
        delete start;
        SetLastError(error != 0 ? error : ERROR_GEN_FAILURE);
        return FALSE;
    }
    record->handle = reinterpret_cast<HANDLE>(handle);
    *thread = record;
    return TRUE;
}

BOOL JoinThread(HTHREAD thread, DWORD* exitCode) {
    if (thread == nullptr || WaitForSingleObject(thread->handle, INFINITE) != WAIT_OBJECT_0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD code = 0;
    GetExitCodeThread(thread->handle, &code);
    if (exitCode != nullptr) {
        *exitCode = code;
    }
    CloseHandle(thread->handle);
    delete thread;
    return TRUE;
}

BOOL DetachThread(HTHREAD thread) {
    if (thread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The thread runs on without its handle; the system frees it when it ends.
    CloseHandle(thread->handle);
    delete thread;
    return TRUE;
}

}  // namespace platform
