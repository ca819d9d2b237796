// Runs a program with IPv4 sockets refused:
//   lumivane-nosockets PROGRAM [ARG...]
// Exits with 125 when the refusal cannot be set up, 126 when PROGRAM cannot be started.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/app/nosockets.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
        return 125;
    }
    if (!RefuseInetSockets()) {
        std::fprintf(stderr, "%s: cannot refuse IPv4 sockets: %s\n", argv[0], std::strerror(errno));
        return 125;
    }
    execv(argv[1], argv + 1);
    std::fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 126;
}
