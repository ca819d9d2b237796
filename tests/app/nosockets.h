// SPDX-License-Identifier: MIT
// Test conditions that the system imposes on a process through a seccomp filter, for the
// start-up failures: each holds for the calling process and every program it starts afterwards,
// and cannot be removed again.
#pragma once

// A process that the system refuses IPv4 sockets, as a machine without a working IPv4 stack (or
// a sandbox that forbids networking) does: every socket(AF_INET, ...) fails with EACCES; every
// other call, sockets of other families included, is left alone. TRUE when the filter is in
// place; FALSE when the system refused it (no seccomp, an unknown architecture), with errno set.
bool RefuseInetSockets();

// A process that may start no thread, as one at its limit of processes (RLIMIT_NPROC) may not:
// every clone() of a thread fails with EAGAIN, and clone3(), whose flags a filter cannot see,
// with ENOSYS, which makes the C library fall back to clone(). New processes are left alone.
// TRUE and FALSE as for RefuseInetSockets.
bool RefuseThreads();
