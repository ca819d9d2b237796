// SPDX-License-Identifier: MIT
// Sorting a full hop table (30 rows, one per hop the system traces at most) by each column,
// through the in-memory table, with the table operations each sort makes reported as counters:
// every comparison reads its keys from the table, so reads per sort are the cost that carries
// over to a real list control.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "table/hopsort.h"
#include "table/memtable.h"

namespace {

constexpr int kRows = 30;

enum Arrangement { kAsARunLeavesIt = 0, kShuffled = 1, kAlreadySorted = 2 };

// A table as a trace to a far host fills it: hop numbers from 30 at the top down to 1, times
// growing with the distance, some hops without a name, addresses from a few networks.
CMemHopTable MakeTable(int column, Arrangement arrangement) {
    std::mt19937 random(7);
    CMemHopTable table;
    SetupHopColumns(table);
    for (int hop = 1; hop <= kRows; ++hop) {
        HOPROW row{};
        row.dwHop = static_cast<DWORD>(hop);
        row.dwMin = static_cast<DWORD>(hop * 3 + random() % 5);
        row.dwAvg = row.dwMin + random() % 20;
        row.dwMax = row.dwAvg + random() % 200;
        if (random() % 3 != 0) {
            std::snprintf(row.szHostName, sizeof row.szHostName, "hop%u.net%u.example",
                          static_cast<unsigned>(random() % 100), static_cast<unsigned>(hop % 4));
        }
        std::snprintf(row.szAddress, sizeof row.szAddress, "%u.%u.%u.%d",
                      static_cast<unsigned>(10 + random() % 200),
                      static_cast<unsigned>(random() % 256), static_cast<unsigned>(random() % 256),
                      hop);
        InsertHopRow(table, row);
    }
    if (arrangement == kShuffled) {
        for (int item = kRows - 1; item > 0; --item) {
            const int other = static_cast<int>(random() % static_cast<unsigned>(item + 1));
            std::vector<std::string> a = table.RowCells(item);
            std::vector<std::string> b = table.RowCells(other);
            for (int cell = 0; cell < kHopColumnCount; ++cell) {
                table.SetItemText(item, cell, b[static_cast<size_t>(cell)].c_str());
                table.SetItemText(other, cell, a[static_cast<size_t>(cell)].c_str());
            }
        }
    } else if (arrangement == kAlreadySorted) {
        CHopSortState state;
        state.OnHeaderClick(table, column);
    }
    table.ResetCounters();
    return table;
}

void BM_SortHopTable(benchmark::State& state) {
    const int column = static_cast<int>(state.range(0));
    const CMemHopTable prototype = MakeTable(column, static_cast<Arrangement>(state.range(1)));
    CMemHopTable::Counters total;
    int swaps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CMemHopTable table = prototype;
        state.ResumeTiming();
        CHopSortState sort;
        sort.OnHeaderClick(table, column);
        benchmark::DoNotOptimize(table.GetItemCount());
        state.PauseTiming();
        total.textReads += table.GetCounters().textReads;
        total.textWrites += table.GetCounters().textWrites;
        total.columnCounts += table.GetCounters().columnCounts;
        swaps += table.SwapCount();
        state.ResumeTiming();
    }
    const auto perSort = benchmark::Counter::kAvgIterations;
    state.counters["text_reads"] = benchmark::Counter(total.textReads, perSort);
    state.counters["text_writes"] = benchmark::Counter(total.textWrites, perSort);
    state.counters["column_counts"] = benchmark::Counter(total.columnCounts, perSort);
    state.counters["swaps"] = benchmark::Counter(swaps, perSort);
}

// Every column, each from the order a run leaves, a shuffled order and sorted order.
BENCHMARK(BM_SortHopTable)
    ->ArgNames({"column", "arrangement"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, kHopColumnCount - 1, 1),
                   {kAsARunLeavesIt, kShuffled, kAlreadySorted}});

}  // namespace

BENCHMARK_MAIN();
