// quillmarks3 run examples/referral.docx --patients 1-N -o DIR -j 2 on a 100,000-patient
// practice, as a user starts it: letters a second, and the batch's peak memory (the largest sum
// of the resident memory of the run and its workers, sampled every 20 ms, and the largest single
// process). Memory must not grow with the number of letters: compare N = 100 and N = 1,000.
//
//   batch_bench [--benchmark_filter=...]
// The practice is made once under the build folder's bench-cache and reused.
#include "bench/common/whole_run.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

const QDate kToday(2026, 1, 15);
const QString kTemplate = QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx");

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The process and every descendant (through /proc/PID/task/TID/children).
long TreeResidentKb(pid_t root) {
    long total = 0;
    std::vector<pid_t> todo{root};
    std::set<pid_t> seen;
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        if (!seen.insert(pid).second) continue;
        total += ResidentKb(pid);
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::ifstream children(tasks.filePath(tid + "/children").toStdString());
            for (pid_t child; children >> child;) todo.push_back(child);
        }
    }
    return total;
}

void BM_Batch(benchmark::State& state) {
    qm::bench::CachedPractice(QStringLiteral("practice-100000"), 100000, 11, kToday);
    const long letters = state.range(0);
    long peakSumKb = 0, peakProcessKb = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        const std::string range = "1-" + std::to_string(letters);
        const std::string dir = out.filePath(QStringLiteral("letters")).toStdString();
        const std::string program = QM_BIN_DIR "/quillmarks3";
        const std::string templ = kTemplate.toStdString();
        std::vector<const char*> argv{program.c_str(), "run", templ.c_str(), "--patients", range.c_str(), "-o",
                                      dir.c_str(), "-j", "2", "--today", "2026-01-15", "--on-error", "ignore", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
            state.SkipWithError("cannot start quillmarks3");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done) {
                peakSumKb = std::max(peakSumKb, TreeResidentKb(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);  // the run and the workers it waited for
        done = true;
        sampler.join();
        peakProcessKb = std::max(peakProcessKb, usage.ru_maxrss);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the batch did not fill every letter");
        if (QDir(QString::fromStdString(dir)).entryList({"*.docx"}).size() != letters) state.SkipWithError("letters missing");
    }
    state.counters["letters_per_s"] = benchmark::Counter(static_cast<double>(letters * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_batch_MB"] = static_cast<double>(peakSumKb) / 1024.0;
    state.counters["peak_process_MB"] = static_cast<double>(peakProcessKb) / 1024.0;
}
BENCHMARK(BM_Batch)->ArgName("letters")->Arg(100)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
