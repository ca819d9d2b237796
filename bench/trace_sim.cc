// SPDX-License-Identifier: MIT
// The engine's scheduling core over described paths in virtual time (engine/tracesim.h): no
// threads, no sockets, no sleeping. For each path it prints the trace's time, the bound B (the
// largest sum of one hop's three round trips of any hop up to the destination, or the time-out
// where a hop is silent), their ratio and the echo requests that reach the destination.
//
//   lumivane_trace_sim [--window=N] [--link-ms=MS] [--timeout-ms=MS] [--sweep-only]
//   lumivane_trace_sim --picture=FILE.svg [--destination=N] [--window=N] [--link-ms=MS]
//
// By default: the destination at every hop from 1 to 30 of a chain whose links take LINK_MS
// each way (10, as bench/trace-bench.sh's), with the worst and mean ratio over them; the shapes
// bench/trace-bench.sh builds besides; and the worst and mean ratio of the sweep for windows of
// 6, 8 and 10 hops, which allow 5, 7 and 9 requests past the destination. Times in seconds.
// With --picture it draws one trace instead, to the destination at hop N (12 by default): each
// probe as a bar from when it went to when its answer came, one row a hop (docs/engine.md).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tracesim.h"

namespace {

using std::chrono::milliseconds;

// Goes into both the simulated trace and its bound B, which must count the same number of round
// trips for their ratio to mean anything.
constexpr DWORD kProbesPerHop = 3;

// The defaults hold for whatever the command line leaves out. After a successful Parse every
// number is at least 1, and nWindow and nDestination are at most 30.
struct SETTINGS {
    unsigned nWindow = 6;
    unsigned nLinkMs = 10;
    unsigned nTimeoutMs = 30000;
    // Read by DrawTrace alone; the tables go through destinations of their own.
    unsigned nDestination = 12;
    bool bSweepOnly = false;
    // Points into argv, so nothing frees it. Non-null selects the picture in place of the tables.
    const char* picture = nullptr;
};

// Both times are in seconds. When `hung` is set, `took` is only the converted kNever and must not
// be printed or divided.
struct OUTCOME {
    double took;
    double bound;
    unsigned requests;  // At the destination.
    bool hung;
};

// Takes the count as microseconds: 250000 becomes 0.25.
double Seconds(TRACETIME t) {
    return static_cast<double>(t.count()) / 1e6;
}

// The window is a parameter of its own, not read from the settings, so that the closing table can
// try several sizes with everything else unchanged.
OUTCOME Run(const SIMSHAPE& shape, const SETTINGS& settings, unsigned window) {
    TRACESETUP setup;
    setup.dwDestination = SIMSHAPE::kDestination;
    setup.nMaxHops = 30;
    setup.dwProbesPerHop = kProbesPerHop;
    setup.nWindow = window;
    const TRACETIME timeout = milliseconds(settings.nTimeoutMs);
    const SIMRESULT result = SimulateTrace(setup, timeout, shape.Path());
    // The test for a hang compares the simulator's own value with kNever, before any rounding by
    // the conversion to double.
    return OUTCOME{Seconds(result.took), Seconds(shape.Bound(kProbesPerHop, timeout)),
                   result.ProbesFrom(shape.nDestination), result.took == kNever};
}

// A trace that hangs still shows its bound and its requests, but has no time and no ratio to
// print.
void PrintRow(const std::string& name, const OUTCOME& o) {
    if (o.hung) {
        std::printf("| %-40s | %7.2f | %8s | %6s | %8u |\n", name.c_str(), o.bound, "hangs", "-",
                    o.requests);
        return;
    }
    std::printf("| %-40s | %7.2f | %8.3f | %6.3f | %8u |\n", name.c_str(), o.bound, o.took,
                o.took / o.bound, o.requests);
}

// The dashes are two longer than each column's width (40 + 2, 7 + 2 and so on) for the spaces
// around the cell. A width changed here must change in both formats of PrintRow too.
void PrintHeader() {
    std::printf("| %-40s | %7s | %8s | %6s | %8s |\n", "path", "B", "trace", "ratio", "requests");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(9, '-').c_str(),
                std::string(10, '-').c_str(), std::string(8, '-').c_str(),
                std::string(10, '-').c_str());
}

// The link time is one way and the shape wants a round trip, hence the doubling: 10 ms a link adds
// 20 ms per hop, so hop 12 answers after 240 ms and its three probes in turn take 0.72 s.
SIMSHAPE Uniform(unsigned destination, unsigned linkMs) {
    return SIMSHAPE::Uniform(destination, milliseconds(2 * linkMs));
}

// Figures over the destinations at hops 1 to 30, built up from zero by Sweep.
struct SWEEP {
    double worst = 0;
    unsigned worstAt = 0;
    double mean = 0;
    unsigned mostRequests = 0;
};

// Runs one trace per destination and gathers the figures as it goes. With `print` it also writes a
// row for each, so the caller has to print the header first.
SWEEP Sweep(const SETTINGS& settings, unsigned window, bool print) {
    SWEEP sweep;
    for (unsigned destination = 1; destination <= 30; ++destination) {
        const OUTCOME o = Run(Uniform(destination, settings.nLinkMs), settings, window);
        // A hang has no usable time, so it counts as a huge ratio. It then becomes the worst and
        // lifts the mean above 30 million, where nobody can overlook it.
        const double ratio = o.hung ? 1e9 : o.took / o.bound;
        if (print) {
            PrintRow("destination at hop " + std::to_string(destination), o);
        }
        // The strict comparison keeps the nearest destination when several share the worst ratio.
        if (ratio > sweep.worst) {
            sweep.worst = ratio;
            sweep.worstAt = destination;
        }
        // Each of the 30 runs adds its thirtieth, so the sum is the mean without a final division.
        // The 30 must equal the number of turns of the loop.
        sweep.mean += ratio / 30;
        sweep.mostRequests = std::max(sweep.mostRequests, o.requests);
    }
    return sweep;
}

// Options with a number only choose a target and a text here and share one conversion below; the
// other two skip it with `continue`. A repeated option overrides the earlier one. On FALSE the
// settings may be partly changed.
bool Parse(int argc, char** argv, SETTINGS* settings) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        unsigned* target = nullptr;
        const char* value = nullptr;
        // The count must be the length of the option's text including the equals sign, as it also
        // marks where the value starts.
        if (std::strncmp(arg, "--window=", 9) == 0) {
            target = &settings->nWindow;
            value = arg + 9;
        } else if (std::strncmp(arg, "--link-ms=", 10) == 0) {
            target = &settings->nLinkMs;
            value = arg + 10;
        } else if (std::strncmp(arg, "--timeout-ms=", 13) == 0) {
            target = &settings->nTimeoutMs;
            value = arg + 13;
        } else if (std::strncmp(arg, "--destination=", 14) == 0) {
            target = &settings->nDestination;
            value = arg + 14;
        } else if (std::strncmp(arg, "--picture=", 10) == 0) {
            settings->picture = arg + 10;
            continue;
        } else if (std::strcmp(arg, "--sweep-only") == 0) {
            settings->bSweepOnly = true;
            continue;
        } else {
            return false;
        }
        char* end = nullptr;
        const unsigned long n = std::strtoul(value, &end, 10);
        // Refuses a value without digits, one with anything after them ("10ms") and zero. The
        // upper limit keeps the cast to unsigned exact and also catches "-1", which strtoul turns
        // into a huge number.
        if (end == value || *end != '\0' || n == 0 || n > 1000000) {
            return false;
        }
        *target = static_cast<unsigned>(n);
    }
    // Hops and window stop at 30, the nMaxHops of each simulated trace and the number of rows in
    // the picture. The link time and time-out keep the wider limit above.
    return settings->nWindow <= 30 && settings->nDestination <= 30;
}

// Draws the trace to the destination at the settings' hop as an SVG picture: time across, one
// row a hop down, each probe a bar from its send to its answer, coloured by who answered, and a
// tick where the hop was reported.
bool DrawTrace(const SETTINGS& settings) {
    const unsigned destination = settings.nDestination;
    const SIMSHAPE shape = Uniform(destination, settings.nLinkMs);
    // The same setup as in Run, so that the picture shows the trace the table measures; a change
    // to one belongs in the other.
    TRACESETUP setup;
    setup.dwDestination = SIMSHAPE::kDestination;
    setup.nMaxHops = 30;
    setup.dwProbesPerHop = kProbesPerHop;
    setup.nWindow = settings.nWindow;
    const TRACETIME timeout = milliseconds(settings.nTimeoutMs);
    const SIMRESULT result = SimulateTrace(setup, timeout, shape.Path());
    // Checked before the file is opened, so a trace that hangs leaves an existing picture
    // untouched.
    if (result.took == kNever) {
        return false;
    }
    FILE* out = std::fopen(settings.picture, "w");
    if (out == nullptr) {
        return false;
    }
    const double bound = Seconds(shape.Bound(kProbesPerHop, timeout));
    // The time axis reaches 5% past the later of the trace's end and the bound, which keeps both
    // marks inside the plot.
    const double end = std::max(Seconds(result.took), bound) * 1.05;
    const int left = 70;
    const int top = 40;
    const int rowHeight = 16;
    const int width = 760;
    // Below the 30 rows: 40 + 30 * 16 + 12 = 532. The legend and the closing line hang from this
    // value.
    const int axis = top + 30 * rowHeight + 12;
    const int height = axis + 64;
    // Maps 0 s to x = 70 and `end` to x = 740, which leaves a margin of 20 on the right.
    const auto x = [&](double seconds) { return left + seconds / end * (width - left - 20); };
    std::fprintf(out,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!-- SPDX-License-Identifier: MIT -->\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                 "font-family=\"sans-serif\" font-size=\"11\">\n"
                 "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
                 "<text x=\"%d\" y=\"20\" font-size=\"13\">A trace to the destination at hop %u, "
                 "%u ms each way a link, a window of %u (lumivane_trace_sim)</text>\n",
                 width, height, left, destination, settings.nLinkMs, settings.nWindow);
    for (unsigned ttl = 1; ttl <= 30; ++ttl) {
        const int y = top + static_cast<int>(ttl - 1) * rowHeight;
        std::fprintf(out,
                     "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">hop %u</text>\n"
                     "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#eeeeee\"/>\n",
                     left - 8, y + 11, ttl, left, y + rowHeight, width - 20, y + rowHeight);
    }
    for (const SIMPROBE& probe : result.probes) {
        // Three units down in a row of 16, with a bar 10 high, leaves the same gap above and
        // below.
        const int y = top + static_cast<int>(probe.ttl - 1) * rowHeight + 3;
        // The order of the tests matters: address 0 means no answer and has to be sorted out
        // first, or it would pass for a router. Only the destination's own answers reach the
        // comparison of hops.
        const char* colour = probe.dwAddress == 0                        ? "#bbbbbb"
                             : probe.dwAddress != SIMSHAPE::kDestination ? "#4a7fb5"
                             : probe.ttl == destination                  ? "#3a9a4a"
                                                                         : "#e08a2c";
        const double sent = Seconds(probe.sent);
        // A probe can still be waiting when the trace is over; its bar is cut off there, so it
        // cannot run past the axis.
        const double ended = Seconds(std::min(probe.ended, result.took));
        // A bar is at least one unit wide, so that a very short round trip stays visible.
        std::fprintf(out,
                     "<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\" "
                     "stroke=\"white\" stroke-width=\"0.5\"/>\n",
                     x(sent), y, std::max(1.0, x(ended) - x(sent)), rowHeight - 6, colour);
    }
    // Entry i is drawn in the row of hop i + 1, which relies on the reports being stored in hop
    // order from hop 1.
    for (size_t i = 0; i < result.reported.size(); ++i) {
        const int y = top + static_cast<int>(i) * rowHeight;
        const double at = x(Seconds(result.reported[i]));
        std::fprintf(out,
                     "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"black\" "
                     "stroke-width=\"2\"/>\n",
                     at, y + 1, at, y + rowHeight - 1);
    }
    // Counts in whole tenths and divides each time, so no rounding error builds up along the axis.
    // With `end` at 0.756 the labels run from 0.0 to 0.7.
    for (int tenth = 0; tenth / 10.0 <= end; ++tenth) {
        const double at = x(tenth / 10.0);
        std::fprintf(out,
                     "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#999999\"/>"
                     "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%.1f s</text>\n",
                     at, axis - 6, at, axis, at, axis + 12, tenth / 10.0);
    }
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#cc3333\" "
                 "stroke-dasharray=\"4 3\"/><text x=\"%.1f\" y=\"%d\" fill=\"#cc3333\">bound "
                 "%.2f s</text>\n",
                 x(bound), top, x(bound), axis - 6, x(bound) + 4, top + 10, bound);
    // These colours repeat the ones chosen for the bars above and have to change together with
    // them.
    const struct {
        const char* colour;
        const char* text;
    } legend[] = {{"#4a7fb5", "a router's time-exceeded"},
                  {"#3a9a4a", "the destination's echo reply at its hop"},
                  {"#e08a2c", "the destination's echo reply past its hop"},
                  {"#bbbbbb", "no answer"}};
    int lx = left;
    for (const auto& item : legend) {
        std::fprintf(out,
                     "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"10\" fill=\"%s\"/>"
                     "<text x=\"%d\" y=\"%d\">%s</text>\n",
                     lx, axis + 24, item.colour, lx + 16, axis + 33, item.text);
        lx += 16 + static_cast<int>(std::strlen(item.text)) * 6 + 10;
    }
    std::fprintf(out,
                 "<text x=\"%d\" y=\"%d\">Black tick: the hop is reported. The trace takes %.2f s; "
                 "%u echo requests reach the destination.</text>\n</svg>\n",
                 left, axis + 52, Seconds(result.took), result.ProbesFrom(destination));
    // Closing writes out what is still buffered, so a failure at that point also counts as a
    // picture not drawn.
    return std::fclose(out) == 0;
}

}  // namespace

// Exits with 2 for a usage error, 1 when the picture cannot be drawn, else 0. A hang in the tables
// shows only in their rows and does not change the exit code.
int main(int argc, char** argv) {
    SETTINGS settings;
    if (!Parse(argc, argv, &settings)) {
        std::fprintf(stderr,
                     "usage: %s [--window=N] [--link-ms=MS] [--timeout-ms=MS] [--sweep-only]\n"
                     "       %s --picture=FILE.svg [--destination=N] [--window=N] [--link-ms=MS]\n",
                     argv[0], argv[0]);
        return 2;
    }
    // The picture takes the place of all tables, so --sweep-only has no effect beside it.
    if (settings.picture != nullptr) {
        if (!DrawTrace(settings)) {
            std::fprintf(stderr, "%s: cannot draw %s\n", argv[0], settings.picture);
            return 1;
        }
        return 0;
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
        // Silent routers with answering ones between them; the 8-hop shape below has three in a
        // row right before the destination instead.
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
        // Every hop from the third on lies behind the slow link, so each gains the difference: 120
        // ms in place of 2 ms, or 118 ms more. Hop 3 goes from 6 to 124 ms. These links ignore
        // --link-ms.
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
    // Fixed sizes, whatever --window says; the link time and time-out still come from the
    // settings.
    for (unsigned window : {6u, 8u, 10u}) {
        const SWEEP s = Sweep(settings, window, false);
        // The "past" column is worked out from the window (6 gives 5), while the requests column
        // is the largest number the simulation counted.
        std::printf("| %6u | %8u | %6.3f (%2u) | %10.3f | %8u |\n", window, window - 1, s.worst,
                    s.worstAt, s.mean, s.mostRequests);
    }
    return 0;
}
