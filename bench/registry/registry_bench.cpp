// Parsing a registry file with N values under one key: the time should grow in proportion to N.
#include "platform/registry/registry.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray RegistryText(int values) {
    QByteArray text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\NelviaSystem]\r\n";
    for (int i = 0; i < values; ++i) text += "\"Value" + QByteArray::number(i) + "\"=\"text " + QByteArray::number(i) + "\"\r\n";
    return text;
}

void BM_ParseValues(benchmark::State& state) {
    const QByteArray text = RegistryText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto reg = registry::RegFile::Parse(text);
        benchmark::DoNotOptimize(reg.Find(registry::HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "Value1"));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseValues)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
