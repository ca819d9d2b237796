// SPDX-License-Identifier: MIT
// Starting and ending worker threads. A start that fails reports FALSE and a last-error code;
// nothing here throws.
//
// Thread-safety: any thread may start a thread. Each started thread must be given back exactly
// once, by JoinThread or DetachThread, from any one thread.
#pragma once

#include "platform/types.h"

namespace platform {

// A started thread, until it is joined or detached.
typedef struct THREADRECORD* HTHREAD;

// A thread's procedure; its result is the thread's exit code.
typedef UINT (*THREADPROC)(void* param);

// Starts a thread that runs proc(param) at once, at normal priority, with the platform's default
// stack size and default security. TRUE with `*thread` set; FALSE, with `*thread` null and the
// last-error code set (ERROR_NOT_ENOUGH_MEMORY when the system has no room for another thread),
// when no thread started, in which case proc never runs.
//
// On Linux the new thread does not take the process's asynchronous signals (interrupt,
// termination and the like): they stay with the threads that expect them, and the worker's
// blocking calls are never cut short by them. Windows has no such signals.
BOOL StartThread(THREADPROC proc, void* param, HTHREAD* thread);

// Waits for the thread to end, gives back its resources and stores its exit code in `*exitCode`
// when that is not null. FALSE with ERROR_INVALID_HANDLE for a null handle.
// REQUIRES: not called on the thread itself.
BOOL JoinThread(HTHREAD thread, DWORD* exitCode);

// Lets the thread run on by itself; its resources go when it ends. FALSE with
// ERROR_INVALID_HANDLE for a null handle. Whatever the thread uses must then stay valid until it
// ends or the process does.
BOOL DetachThread(HTHREAD thread);

}  // namespace platform
