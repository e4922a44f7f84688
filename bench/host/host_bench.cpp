// Making a demo practice: the whole host data directory (database in one transaction, Jet
// files, stored letters, registry file). The 100,000-patient run is the figure that matters;
// the small ones show how the time grows with the practice.
#include "host/host.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_CreatePractice(benchmark::State& state) {
    const int patients = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        host::PracticeOptions options;
        options.patients = patients;
        options.seed = 1;
        options.today = QDate(2026, 3, 10);
        state.ResumeTiming();
        const host::PracticeSummary summary = host::CreatePractice(dir.path(), options);
        state.PauseTiming();
        for (const auto& [table, rows] : summary.rowCounts)
            if (table == QLatin1String("clinical")) state.counters["clinical_rows"] = static_cast<double>(rows);
        state.ResumeTiming();
    }
    state.counters["patients"] = patients;
    state.counters["patients_per_s"] = benchmark::Counter(patients, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CreatePractice)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatePractice)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatePractice)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
