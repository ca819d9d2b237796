// SPDX-License-Identifier: MIT
// The one function that the statically linked POSIX-thread run-time (libwinpthread, which the
// C++ library's threads and mutexes are built on) takes from the system and that Windows XP
// lacks: KERNEL32's GetTickCount64, which Windows has only from Vista on. A program that imports
// it does not start on XP at all, since the loader refuses an import it cannot resolve.
//
// The run-time calls the function through its import slot, the pointer named
// __imp__GetTickCount64@0 that the loader fills in. This file defines that slot itself. The
// linker resolves a name from the program's own objects before it searches an import library,
// so the slot defined here is the one the run-time uses, and KERNEL32's import library never
// adds the function to the program's imports. The build links this object into every program
// and DLL of its own (cmake/Windows.cmake), and the program file's test holds every import to
// what Windows XP exports.
//
// The slot points to a function that calls the system's GetTickCount64 where KERNEL32 exports
// it (Vista and later), found at run time, and otherwise extends GetTickCount's 32-bit count,
// which wraps every 49.7 days, to 64 bits.
//
// Thread-safety: the function may be called from any thread, before and after main.
#include <windows.h>

namespace {

typedef ULONGLONG(WINAPI* PFNGETTICKCOUNT64)();

// The extension of the 32-bit count: the last 64-bit value handed out, whose low half is the
// 32-bit count it was made from. Each call adds the time passed since, modulo 2^32, which is
// right as long as two calls are less than 49.7 days apart; the run-time measures its waits'
// time-outs with it, far more often than that. The lock is a plain flag, taken with an
// interlocked exchange: a critical section would need initialising before the first call,
// which may come from the run-time's own start-up, and the lock is held for a few instructions.
volatile LONG g_nLock = 0;
ULONGLONG g_nLast = 0;

ULONGLONG WINAPI ExtendedTickCount() {
    while (InterlockedExchange(&g_nLock, 1) != 0) {
        Sleep(0);
    }
    // Read under the lock, so that every caller sees the counts in the order it read them and
    // the sum never goes backwards.
    const DWORD now = GetTickCount();
    g_nLast += static_cast<DWORD>(now - static_cast<DWORD>(g_nLast));
    const ULONGLONG result = g_nLast;
    InterlockedExchange(&g_nLock, 0);
    return result;
}

PFNGETTICKCOUNT64 FindSystemTickCount64() {
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    return kernel != nullptr ? reinterpret_cast<PFNGETTICKCOUNT64>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel, "GetTickCount64")))
                             : nullptr;
}

ULONGLONG WINAPI TickCount64() {
    // Zero until the first call has looked the system's function up: constant data, so that a
    // call before this file's static initialisers (from the run-time's own start-up) finds it
    // ready. Two first calls at once both look it up and store the same pointer, which a 32-bit
    // store writes whole.
    static PFNGETTICKCOUNT64 volatile chosen = nullptr;
    PFNGETTICKCOUNT64 function = chosen;
    if (function == nullptr) {
        function = FindSystemTickCount64();
        if (function == nullptr) {
            function = &ExtendedTickCount;
        }
        chosen = function;
    }
    return function();
}

}  // namespace

// The import slot, named as the assembler names a slot of a stdcall function without
// arguments; a constant pointer, as the loader's slots are after the load.
extern "C" {
extern PFNGETTICKCOUNT64 const lumivane_GetTickCount64Slot __asm__("__imp__GetTickCount64@0");
PFNGETTICKCOUNT64 const lumivane_GetTickCount64Slot = &TickCount64;
}
