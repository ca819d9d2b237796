// SPDX-License-Identifier: MIT
// Runs a program with IPv4 sockets refused, or with --threads with threads refused instead
// (tests/app/nosockets.h):
//   lumivane-nosockets [--threads] PROGRAM [ARG...]
// Exits with 125 when the refusal cannot be set up, 126 when PROGRAM cannot be started.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/app/nosockets.h"

int main(int argc, char** argv) {
    const bool threads = argc > 1 && std::strcmp(argv[1], "--threads") == 0;
    char** program = argv + (threads ? 2 : 1);
    if (*program == nullptr) {
        std::fprintf(stderr, "usage: %s [--threads] PROGRAM [ARG...]\n", argv[0]);
        return 125;
    }
    if (!(threads ? RefuseThreads() : RefuseInetSockets())) {
        std::fprintf(stderr, "%s: cannot refuse %s: %s\n", argv[0],
                     threads ? "threads" : "IPv4 sockets", std::strerror(errno));
        return 125;
    }
    execv(program[0], program);
    std::fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], program[0], std::strerror(errno));
    return 126;
}
