// A test condition: a process that the system refuses IPv4 sockets, as a machine without a
// working IPv4 stack (or a sandbox that forbids networking) does. A seccomp filter makes every
// socket(AF_INET, ...) of the calling process, and of every program it starts afterwards, fail
// with EACCES; every other call, sockets of other families included, is left alone.
#pragma once

// TRUE when the filter is in place; it cannot be removed again. FALSE when the system refused
// it (no seccomp, an unknown architecture), with errno set.
bool RefuseInetSockets();
