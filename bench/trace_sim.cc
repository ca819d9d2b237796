// SPDX-License-Identifier: MIT
// The engine's scheduling core over described paths in virtual time (engine/tracesim.h): no
// threads, no sockets, no sleeping. For each path it prints the trace's time, the bound B (the
// largest sum of one hop's three round trips of any hop up to the destination, or the time-out
// where a hop is silent), their ratio and the echo requests that reach the destination.
//
//   lumivane_trace_sim [--window=N] [--link-ms=MS] [--timeout-ms=MS] [--sweep-only]
//
// By default: the destination at every hop from 1 to 30 of a chain whose links take LINK_MS
// each way (10, as bench/trace-bench.sh's), with the worst and mean ratio over them; the shapes
// bench/trace-bench.sh builds besides; and the worst and mean ratio of the sweep for windows of
// 6, 8 and 10 hops, which allow 5, 7 and 9 requests past the destination. Times in seconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tracesim.h"

namespace {

using std::chrono::milliseconds;

constexpr DWORD kProbesPerHop = 3;

struct SETTINGS {
    unsigned nWindow = 6;
    unsigned nLinkMs = 10;
    unsigned nTimeoutMs = 30000;
    bool bSweepOnly = false;
};

struct OUTCOME {
    double took;
    double bound;
    unsigned requests;  // At the destination.
    bool hung;
};

double Seconds(TRACETIME t) {
    return static_cast<double>(t.count()) / 1e6;
}

OUTCOME Run(const SIMSHAPE& shape, const SETTINGS& settings, unsigned window) {
    TRACESETUP setup;
    setup.dwDestination = SIMSHAPE::kDestination;
    setup.nMaxHops = 30;
    setup.dwProbesPerHop = kProbesPerHop;
    setup.nWindow = window;
    const TRACETIME timeout = milliseconds(settings.nTimeoutMs);
    const SIMRESULT result = SimulateTrace(setup, timeout, shape.Path());
    return OUTCOME{Seconds(result.took), Seconds(shape.Bound(kProbesPerHop, timeout)),
                   result.ProbesFrom(shape.nDestination), result.took == kNever};
}

void PrintRow(const std::string& name, const OUTCOME& o) {
    if (o.hung) {
        std::printf("| %-40s | %7.2f | %8s | %6s | %8u |\n", name.c_str(), o.bound, "hangs", "-",
                    o.requests);
        return;
    }
    std::printf("| %-40s | %7.2f | %8.3f | %6.3f | %8u |\n", name.c_str(), o.bound, o.took,
                o.took / o.bound, o.requests);
}

void PrintHeader() {
    std::printf("| %-40s | %7s | %8s | %6s | %8s |\n", "path", "B", "trace", "ratio", "requests");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(9, '-').c_str(),
                std::string(10, '-').c_str(), std::string(8, '-').c_str(),
                std::string(10, '-').c_str());
}

SIMSHAPE Uniform(unsigned destination, unsigned linkMs) {
    return SIMSHAPE::Uniform(destination, milliseconds(2 * linkMs));
}

struct SWEEP {
    double worst = 0;
    unsigned worstAt = 0;
    double mean = 0;
    unsigned mostRequests = 0;
};

SWEEP Sweep(const SETTINGS& settings, unsigned window, bool print) {
    SWEEP sweep;
    for (unsigned destination = 1; destination <= 30; ++destination) {
        const OUTCOME o = Run(Uniform(destination, settings.nLinkMs), settings, window);
        const double ratio = o.hung ? 1e9 : o.took / o.bound;
        if (print) {
            PrintRow("destination at hop " + std::to_string(destination), o);
        }
        if (ratio > sweep.worst) {
            sweep.worst = ratio;
            sweep.worstAt = destination;
        }
        sweep.mean += ratio / 30;
        sweep.mostRequests = std::max(sweep.mostRequests, o.requests);
    }
    return sweep;
}

bool Parse(int argc, char** argv, SETTINGS* settings) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        unsigned* target = nullptr;
        const char* value = nullptr;
        if (std::strncmp(arg, "--window=", 9) == 0) {
            target = &settings->nWindow;
            value = arg + 9;
        } else if (std::strncmp(arg, "--link-ms=", 10) == 0) {
            target = &settings->nLinkMs;
            value = arg + 10;
        } else if (std::strncmp(arg, "--timeout-ms=", 13) == 0) {
            target = &settings->nTimeoutMs;
            value = arg + 13;
        } else if (std::strcmp(arg, "--sweep-only") == 0) {
            settings->bSweepOnly = true;
            continue;
        } else {
            return false;
        }
        char* end = nullptr;
        const unsigned long n = std::strtoul(value, &end, 10);
        if (end == value || *end != '\0' || n == 0 || n > 1000000) {
            return false;
        }
        *target = static_cast<unsigned>(n);
    }
    return settings->nWindow <= 30;
}

}  // namespace

int main(int argc, char** argv) {
    SETTINGS settings;
    if (!Parse(argc, argv, &settings)) {
        std::fprintf(stderr,
                     "usage: %s [--window=N] [--link-ms=MS] [--timeout-ms=MS] [--sweep-only]\n",
                     argv[0]);
        return 2;
    }
    std::printf("Destination at each hop, %u ms each way a link, window %u:\n\n", settings.nLinkMs,
                settings.nWindow);
    PrintHeader();
    const SWEEP sweep = Sweep(settings, settings.nWindow, true);
    std::printf(
        "\nworst ratio %.3f (destination at hop %u), mean ratio %.3f, at most %u requests "
        "at the destination\n",
        sweep.worst, sweep.worstAt, sweep.mean, sweep.mostRequests);
    if (settings.bSweepOnly) {
        return 0;
    }

    std::printf("\nOther shapes, window %u:\n\n", settings.nWindow);
    PrintHeader();
    {
        SIMSHAPE shape = Uniform(6, settings.nLinkMs);
        shape.silent = {2, 4};
        PrintRow("6 hops, routers 2 and 4 silent", Run(shape, settings, settings.nWindow));
    }
    {
        SIMSHAPE shape = Uniform(6, settings.nLinkMs);
        shape.bNoEcho = TRUE;
        PrintRow("6 hops, destination drops echo requests", Run(shape, settings, settings.nWindow));
    }
    {
        SIMSHAPE shape = Uniform(8, settings.nLinkMs);
        shape.silent = {5, 6, 7};
        PrintRow("8 hops, routers 5 to 7 silent", Run(shape, settings, settings.nWindow));
    }
    {
        // 1 ms each way a link, but 60 ms each way for the third.
        SIMSHAPE shape = SIMSHAPE::Uniform(15, milliseconds(2));
        for (unsigned ttl = 3; ttl <= shape.roundTrips.size(); ++ttl) {
            shape.roundTrips[ttl - 1] += milliseconds(2 * 60 - 2);
        }
        PrintRow("15 hops, 1 ms links, 60 ms link 3", Run(shape, settings, settings.nWindow));
    }
    {
        SIMSHAPE shape = Uniform(10, settings.nLinkMs);
        shape.late = {5};
        shape.lateBy = milliseconds(200);
        PrintRow("10 hops, router 5 answers 200 ms late", Run(shape, settings, settings.nWindow));
    }

    std::printf("\nThe sweep by window (requests past the destination):\n\n");
    std::printf("| %6s | %8s | %11s | %10s | %8s |\n", "window", "past", "worst ratio",
                "mean ratio", "requests");
    std::printf("|--------|----------|-------------|------------|----------|\n");
    for (unsigned window : {6u, 8u, 10u}) {
        const SWEEP s = Sweep(settings, window, false);
        std::printf("| %6u | %8u | %6.3f (%2u) | %10.3f | %8u |\n", window, window - 1, s.worst,
                    s.worstAt, s.mean, s.mostRequests);
    }
    return 0;
}
