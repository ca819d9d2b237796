// SPDX-License-Identifier: MIT
// Echo requests per second (items_per_second), and the time of one in microseconds (Time),
// through the echo service on the loopback device: the fixed cost of a probe, without any
// network in the way.
//
// The socket mode is whatever this process is permitted: run bench/icmpecho-bench.sh to
// measure both, each inside a test network's client namespace.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/network/echoservice.h"

namespace {

EchoService g_service;
bool g_loaded = false;

// The mode the service will choose: a datagram socket when the process may open one, else a
// raw socket when it may open that, else the echo helper.
const char* Mode() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        close(fd);
        return "datagram socket";
    }
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        close(fd);
        return "raw socket";
    }
    return "echo helper";
}

// One request of 32 bytes to 127.0.0.1, on `handle`. FALSE when it was not answered.
bool EchoOnce(HANDLE handle, std::vector<BYTE>& data, std::vector<BYTE>& reply) {
    IP_OPTION_INFORMATION options{};
    options.Ttl = 64;
    return g_service.send(handle, inet_addr("127.0.0.1"), data.data(),
                          static_cast<WORD>(data.size()), &options, reply.data(),
                          static_cast<DWORD>(reply.size()), 1000) == 1;
}

void Run(benchmark::State& state, bool handlePerRequest) {
    if (!g_loaded && !(g_loaded = g_service.Load())) {
        state.SkipWithError("the echo service did not load from beside the benchmark");
        return;
    }
    std::vector<BYTE> data(32, 0x45);
    std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 40);
    HANDLE shared = handlePerRequest ? INVALID_HANDLE_VALUE : g_service.create();
    int64_t unanswered = 0;
    for (auto _ : state) {
        HANDLE handle = handlePerRequest ? g_service.create() : shared;
        if (handle == INVALID_HANDLE_VALUE) {
            state.SkipWithError("no echo handle");
            break;
        }
        unanswered += EchoOnce(handle, data, reply) ? 0 : 1;
        if (handlePerRequest) {
            g_service.close(handle);
        }
    }
    if (shared != INVALID_HANDLE_VALUE) {
        g_service.close(shared);
    }
    state.SetLabel(Mode());
    state.SetItemsProcessed(state.iterations());
    state.counters["unanswered"] = static_cast<double>(unanswered);
}

// A handle per request, as the tracer sends every probe.
void BM_EchoLoopbackHandlePerRequest(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_EchoLoopbackHandlePerRequest)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Requests with a time-out of 0 on one handle to the test network's destination (its address
// from LUMIVANE_TESTNET_DEST): how fast one process can make the echo service send when it
// waits for nothing. Through the echo helper this is the helper's own rate, once its burst is
// spent.
void BM_EchoFloodTimeoutZero(benchmark::State& state) {
    const char* destination = std::getenv("LUMIVANE_TESTNET_DEST");
    if (destination == nullptr) {
        state.SkipWithError("not inside a test network");
        return;
    }
    if (!g_loaded && !(g_loaded = g_service.Load())) {
        state.SkipWithError("the echo service did not load from beside the benchmark");
        return;
    }
    std::vector<BYTE> data(32, 0x45);
    std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 40);
    HANDLE handle = g_service.create();
    if (handle == INVALID_HANDLE_VALUE) {
        state.SkipWithError("no echo handle");
        return;
    }
    IP_OPTION_INFORMATION options{};
    options.Ttl = 64;
    const IPAddr address = inet_addr(destination);
    for (auto _ : state) {
        g_service.send(handle, address, data.data(), static_cast<WORD>(data.size()), &options,
                       reply.data(), static_cast<DWORD>(reply.size()), 0);
    }
    g_service.close(handle);
    state.SetLabel(Mode());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EchoFloodTimeoutZero)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A burst of side-by-side requests, as a trace's hops send their first probes at the start:
// `state.range(0)` threads at once, each with a handle of its own for one request to 127.0.0.1.
// The time is from the threads' start to the last answer; between bursts the service rests
// long enough for the echo helper's rate to allow a whole burst again, as between traces.
void BM_EchoBurstSideBySide(benchmark::State& state) {
    if (!g_loaded && !(g_loaded = g_service.Load())) {
        state.SkipWithError("the echo service did not load from beside the benchmark");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    int64_t unanswered = 0;
    for (auto _ : state) {
        std::vector<int> answered(static_cast<size_t>(threads), 0);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> burst;
        for (int i = 0; i < threads; ++i) {
            burst.emplace_back([&answered, i] {
                std::vector<BYTE> data(32, 0x45);
                std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 40);
                HANDLE handle = g_service.create();
                if (handle != INVALID_HANDLE_VALUE) {
                    answered[static_cast<size_t>(i)] = EchoOnce(handle, data, reply) ? 1 : 0;
                    g_service.close(handle);
                }
            });
        }
        for (std::thread& thread : burst) {
            thread.join();
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (int a : answered) {
            unanswered += a == 0 ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    state.SetLabel(Mode());
    state.SetItemsProcessed(state.iterations() * threads);
    state.counters["unanswered"] = static_cast<double>(unanswered);
}
BENCHMARK(BM_EchoBurstSideBySide)->Arg(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One handle for every request: the cost of the request alone.
void BM_EchoLoopbackSharedHandle(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_EchoLoopbackSharedHandle)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
