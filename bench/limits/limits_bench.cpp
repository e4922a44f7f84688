// How close a fill comes to the least the same work needs, measured side by side in one run:
//
//   BM_CopyThroughLimit   a plain libzip + pugixml program: re-serialise only the document,
//                         header and footer parts, copy every other part still compressed
//   BM_CheckEntries       what a save adds to the copy-through: every entry of the referral
//                         inflated to nothing and its CRC compared (a save checks the parts it
//                         copies still compressed that the fill never read)
//   BM_FillReferral       the 30-Quillmark referral for one patient of a 100,000-patient practice
//   BM_InProcessRatio     the two above taken in turn; counter fill_ratio
//   BM_ScanReplaceSave    the document work of N simple Quillmarks without the host
//   BM_FillSimple         the whole fill of the same N Quillmarks (patient fields)
//   BM_Process            whole quillmarks3 processes: --help, the referral fill, the simple
//                         fills; counters give each one's peak resident size (peak_rss_kb)
//   BM_StartUp            whole processes side by side, as CPU time (user + system) of each:
//                         quillmarks3 --help against limits_empty_qt (a program linked to Qt
//                         Core alone that makes its QCoreApplication and ends), and the
//                         referral fill against limits_copy_through (BM_CopyThroughLimit's work
//                         as a program of its own); counters help_ratio and referral_ratio
//
//   limits_bench [--benchmark_filter=...]     run with TZ=:/etc/localtime, as quillmarks3 does
//
// The in-process cases run on the heap a batch worker or the service has (PrepareHeapForLetters).
#include "bench/common/replace_every.h"
#include "bench/common/whole_run.h"
#include "bench/limits/copy_through.h"
#include "bench/scan/template_writer.h"
#include "platform/core/heap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

const QDate kToday(2026, 1, 15);
const QString kReferral = QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx");

QTemporaryDir& WorkDir() {
    static QTemporaryDir dir;
    return dir;
}

QString SimpleTemplate(int quillmarks) {
    const QString path = WorkDir().filePath(QStringLiteral("simple_%1.docx").arg(quillmarks));
    if (!QFile::exists(path)) qm::bench::WriteTemplate(path.toStdString(), quillmarks);
    return path;
}

void Practice() {
    qm::bench::CachedPractice(QStringLiteral("practice-100000"), 100000, 11, kToday);
}

void BM_CopyThroughLimit(benchmark::State& state) {
    const std::string out = WorkDir().filePath(QStringLiteral("copy.docx")).toStdString();
    const std::string in = kReferral.toStdString();
    for (auto _ : state) qm::bench::CopyThrough(in.c_str(), out.c_str());
}
BENCHMARK(BM_CopyThroughLimit)->Unit(benchmark::kMillisecond);

void BM_CheckEntries(benchmark::State& state) {
    const std::string in = kReferral.toStdString();
    std::vector<char> scratch(1 << 16);
    for (auto _ : state) {
        int err = 0;
        zip_t* from = zip_open(in.c_str(), ZIP_RDONLY, &err);
        if (!from) throw std::runtime_error("cannot open the package");
        for (zip_int64_t i = 0; i < zip_get_num_entries(from, 0); ++i) {
            zip_file_t* f = zip_fopen_index(from, static_cast<zip_uint64_t>(i), 0);
            while (f && zip_fread(f, scratch.data(), scratch.size()) > 0) {}
            if (f) zip_fclose(f);
        }
        zip_discard(from);
    }
}
BENCHMARK(BM_CheckEntries)->Unit(benchmark::kMillisecond);

void BM_FillReferral(benchmark::State& state) {
    Practice();
    const QString out = WorkDir().filePath(QStringLiteral("referral.docx"));
    for (auto _ : state) qm::bench::FillOnce(state, kReferral, 1, out, kToday);
}
BENCHMARK(BM_FillReferral)->Unit(benchmark::kMillisecond);

// The in-process ratio, the two sides taken in turn in every iteration (process CPU time of
// each) so that both see the same machine: this one's speed drifts by half from minute to
// minute. Target: fill_ratio at most 2.
void BM_InProcessRatio(benchmark::State& state) {
    Practice();
    const QString out = WorkDir().filePath(QStringLiteral("ratio.docx"));
    const std::string in = kReferral.toStdString(), copyOut = WorkDir().filePath(QStringLiteral("ratio-copy.docx")).toStdString();
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
    };
    double fill = 0, copy = 0;
    for (auto _ : state) {
        const double t0 = cpu();
        qm::bench::FillOnce(state, kReferral, 1, out, kToday);
        const double t1 = cpu();
        qm::bench::CopyThrough(in.c_str(), copyOut.c_str());
        copy += cpu() - t1;
        fill += t1 - t0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fill_ms"] = 1000 * fill / n;
    state.counters["copy_through_ms"] = 1000 * copy / n;
    state.counters["fill_ratio"] = fill / copy;
}
BENCHMARK(BM_InProcessRatio)->Unit(benchmark::kMillisecond);

void BM_ScanReplaceSave(benchmark::State& state) {
    const int quillmarks = static_cast<int>(state.range(0));
    const QString in = SimpleTemplate(quillmarks);
    const QString out = WorkDir().filePath(QStringLiteral("replaced.docx"));
    for (auto _ : state)
        if (qm::bench::ReplaceEveryQuillmark(in, &out) != quillmarks) state.SkipWithError("not every Quillmark was replaced");
}
BENCHMARK(BM_ScanReplaceSave)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FillSimple(benchmark::State& state) {
    Practice();
    const QString in = SimpleTemplate(static_cast<int>(state.range(0)));
    const QString out = WorkDir().filePath(QStringLiteral("simple.docx"));
    for (auto _ : state) qm::bench::FillOnce(state, in, 1, out, kToday);
}
BENCHMARK(BM_FillSimple)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// Runs `all` (the program first) to the end with its output thrown away; returns what it used,
// or throws when it cannot start or fails.
rusage RunQuietly(std::vector<std::string> all) {
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + all[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(all.back() + " failed");
    return usage;
}

// Runs quillmarks3 with `args` to the end under GNU time, which alone can tell its peak resident
// size (a child spawned from this process inherits this process's high-water mark at exec).
// Returns the peak in KiB.
long RunProcess(const std::vector<std::string>& args) {
    const std::string report = WorkDir().filePath(QStringLiteral("rss.txt")).toStdString();
    std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", report, QM_QUILLMARKS3};
    all.insert(all.end(), args.begin(), args.end());
    RunQuietly(all);
    QFile f(QString::fromStdString(report));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no peak size reported");
    return f.readAll().trimmed().toLong();
}

// 0: --help; 1: the referral; 2 and 3: the simple templates of 100 and 10,000 Quillmarks.
void BM_Process(benchmark::State& state) {
    Practice();
    const QString out = WorkDir().filePath(QStringLiteral("process.docx"));
    std::vector<std::string> args;
    switch (state.range(0)) {
    case 0: args = {"--help"}; break;
    case 1: args = {"run", kReferral.toStdString()}; break;
    case 2: args = {"run", SimpleTemplate(100).toStdString()}; break;
    default: args = {"run", SimpleTemplate(10000).toStdString()}; break;
    }
    if (state.range(0) != 0)
        args.insert(args.end(), {"--patient", "1", "--no-gui", "--today", "2026-01-15", "-o", out.toStdString()});
    long peak = 0;
    try {
        for (auto _ : state) peak = std::max(peak, RunProcess(args));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    state.counters["peak_rss_kb"] = static_cast<double>(peak);
}
BENCHMARK(BM_Process)->ArgName("what")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU time (user + system) of running `all` to the end, in seconds.
double ProcessCpu(std::vector<std::string> all) {
    const rusage usage = RunQuietly(std::move(all));
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The two start-up ratios, each pair run in turn in every iteration so that both sides see the
// same machine. Targets: help_ratio at most 1.5, referral_ratio at most 3.
void BM_StartUp(benchmark::State& state) {
    Practice();
    const std::string out = WorkDir().filePath(QStringLiteral("startup.docx")).toStdString();
    const std::string referral = kReferral.toStdString();
    double help = 0, empty = 0, fill = 0, copy = 0;
    try {
        for (auto _ : state) {
            help += ProcessCpu({QM_QUILLMARKS3, "--help"});
            empty += ProcessCpu({QM_EMPTY_QT});
            fill += ProcessCpu({QM_QUILLMARKS3, "run", referral, "--patient", "1", "--no-gui", "--today", "2026-01-15",
                                "-o", out});
            copy += ProcessCpu({QM_COPY_THROUGH, referral, out});
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["help_ms"] = 1000 * help / n;
    state.counters["empty_qt_ms"] = 1000 * empty / n;
    state.counters["referral_ms"] = 1000 * fill / n;
    state.counters["copy_through_ms"] = 1000 * copy / n;
    state.counters["help_ratio"] = help / empty;
    state.counters["referral_ratio"] = fill / copy;
}
BENCHMARK(BM_StartUp)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareHeapForLetters();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
