// SPDX-License-Identifier: MIT
// One trace the way the program's run makes it: the engine through the real echo service beside
// this executable, reported through CHopReporter with reverse lookups switched on, into an
// in-memory table. bench/trace-bench.sh times it against other tools on a delayed path.
//
//   lumivane_trace_bench [--probes] [--sequential] [--spare-descriptors=K] HOST [MAX_HOPS
//                        [TIMEOUT_MS]]
//
// Prints the table's rows, newest first as the window shows them; with --probes also one line
// per answered probe ("probe HOP NUMBER ROUND_TRIP_MS"). With --sequential it traces as the
// program did before hops were probed side by side: one probe after another, and each hop's
// name looked up before the next hop is probed. HOST must then be a dotted address. With
// --spare-descriptors=K the process may open only K descriptors beyond those it holds when the
// trace starts, as `prlimit --nofile` on a running program leaves it. Exits 0 when the trace
// returned TRUE.
#include <dirent.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "engine/sequentialtrace.h"
#include "table/hopreporter.h"
#include "table/memtable.h"

namespace {

class CBenchReporter final : public CHopReporter {
public:
    CBenchReporter(CHopWindow* window, bool printProbes)
        : CHopReporter(window), m_bPrintProbes(printProbes) {}

    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override {
        // The probe's hop is the one after the hops already finished.
        if (m_bPrintProbes) {
            std::printf("probe %lu %lu %lu\n", static_cast<unsigned long>(m_dwHopsDone + 1),
                        static_cast<unsigned long>(probeNumber),
                        static_cast<unsigned long>(probe->dwRoundTrip));
        }
        return CHopReporter::OnProbe(probeNumber, probe);
    }

    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
        m_dwHopsDone = hopNumber;
        return CHopReporter::OnHop(hopNumber, hop);
    }

private:
    bool m_bPrintProbes;
    DWORD m_dwHopsDone = 0;
};

// Lets the process open `spare` descriptors beyond those it holds. FALSE when the limit cannot
// be set.
bool LimitDescriptors(long spare) {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return false;
    }
    std::set<long> open;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.' && std::atol(entry->d_name) != dirfd(folder)) {
            open.insert(std::atol(entry->d_name));
        }
    }
    closedir(folder);
    // A descriptor's number must lie below the limit, so the limit is where the kth free number
    // below it is: the open descriptors above it stay usable.
    long limit = 0;
    for (long free = 0; free < spare; ++limit) {
        free += open.count(limit) == 0 ? 1 : 0;
    }
    rlimit current;
    if (getrlimit(RLIMIT_NOFILE, &current) != 0) {
        return false;
    }
    current.rlim_cur = static_cast<rlim_t>(limit);
    return setrlimit(RLIMIT_NOFILE, &current) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    bool printProbes = false;
    bool sequential = false;
    long spareDescriptors = -1;
    const char* const spareOption = "--spare-descriptors=";
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--probes") == 0) {
            printProbes = true;
        } else if (std::strcmp(argv[arg], "--sequential") == 0) {
            sequential = true;
        } else if (std::strncmp(argv[arg], spareOption, std::strlen(spareOption)) == 0) {
            spareDescriptors = std::atol(argv[arg] + std::strlen(spareOption));
        } else {
            break;
        }
    }
    if (arg >= argc || argv[arg][0] == '-') {
        std::fprintf(stderr,
                     "usage: %s [--probes] [--sequential] [--spare-descriptors=K] HOST "
                     "[MAX_HOPS [TIMEOUT_MS]]\n",
                     argv[0]);
        return 2;
    }
    const char* host = argv[arg++];
    const int maxHops = arg < argc ? std::atoi(argv[arg++]) : 30;
    const long timeoutMs = arg < argc ? std::atol(argv[arg++]) : 30000;

    g_bResolveNames = TRUE;
    CMemHopWindow window;
    CBenchReporter reporter(&window, printProbes);
    CHopArray hops;
    const BYTE hopCount = static_cast<BYTE>(maxHops);
    const DWORD timeout = static_cast<DWORD>(timeoutMs);
    if (spareDescriptors >= 0 && !LimitDescriptors(spareDescriptors)) {
        std::perror("setrlimit");
        return 2;
    }
    const BOOL traced = sequential ? SequentialTrace(reporter, host, hops, hopCount, timeout, 3)
                                   : reporter.Trace(host, hops, hopCount, timeout, 3);
    for (int row = 0; row < window.m_table.GetItemCount(); ++row) {
        std::string line;
        for (int cell = 0; cell < kHopColumnCount; ++cell) {
            // Appended one after the other: a literal put in front of the cell's text is what
            // GCC 12's optimiser takes for an overlapping copy (-Wrestrict).
            if (cell != 0) {
                line += '\t';
            }
            line += window.m_table.GetItemText(row, cell);
        }
        std::printf("%s\n", line.c_str());
    }
    return traced ? 0 : 1;
}
