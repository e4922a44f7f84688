// What a PDF costs once the office is warm, side by side with what a letter costs without one:
//
//   BM_WholeRunWithoutPdf   quillmarks3 run examples/referral.docx --patient N, a whole process
//   BM_FirstLetterWithPdf   a new run-worker's first referral letter with its PDF: the worker's
//                           start is not counted, LibreOffice's start is
//   BM_WarmLetterWithPdf    each further letter and its PDF from the same worker, as serve's
//                           QuillmarksRunPdf and a batch with --pdf have them; its counter
//                           `ratio` is its time over a whole run without PDF measured beside it
//
// The target: a warm letter with its PDF at most 4 times a whole run without PDF.
//
//   pdf_bench [--benchmark_filter=...]     run with TZ=:/etc/localtime, as quillmarks3 does
#include "bench/common/whole_run.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QDate kToday(2026, 1, 15);
const QString kReferral = QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx");
const QString kProgram = QStringLiteral(QM_QUILLMARKS3);

QTemporaryDir& WorkDir() {
    static QTemporaryDir dir;
    return dir;
}

void Practice() { qm::bench::CachedPractice(QStringLiteral("practice-100000"), 100000, 11, kToday); }

// Milliseconds of one whole `quillmarks3 run` of the referral for `patient`; negative on failure.
double WholeRun(int patient) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(kProgram, {"run", kReferral, "--patient", QString::number(patient), "--no-gui", "--today", "2026-01-15", "-o",
                       WorkDir().filePath(QStringLiteral("whole-%1.docx").arg(patient))});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// A run-worker on the referral, as serve and a batch start it.
class Worker {
public:
    Worker() {
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(kProgram, {"run-worker", kReferral, "--no-gui", "--today", "2026-01-15"});
        process_.waitForStarted();
    }
    ~Worker() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(30000)) process_.kill();
    }
    // One letter and its PDF; false when it did not come back with both.
    bool Letter(int patient) {
        const QString out = WorkDir().filePath(QStringLiteral("warm-%1.docx").arg(patient));
        const QJsonObject request{{"patient", patient}, {"out", out}, {"pdf", "warm"}};
        process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        const QDeadlineTimer deadline(180000);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired() || process_.state() != QProcess::Running) return false;
            process_.waitForReadyRead(1000);
        }
        const QJsonObject answer = QJsonDocument::fromJson(process_.readLine()).object();
        return answer.value("ended").toString() == "saved" && !answer.value("pdf").toString().isEmpty();
    }

private:
    QProcess process_;
};

void BM_WholeRunWithoutPdf(benchmark::State& state) {
    Practice();
    int patient = 1;
    for (auto _ : state)
        if (WholeRun(patient++ % 50 + 1) < 0) state.SkipWithError("quillmarks3 run failed");
}
BENCHMARK(BM_WholeRunWithoutPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstLetterWithPdf(benchmark::State& state) {
    Practice();
    for (auto _ : state) {
        state.PauseTiming();
        auto worker = std::make_unique<Worker>();
        state.ResumeTiming();
        if (!worker->Letter(1)) state.SkipWithError("the first letter came back without its PDF");
        state.PauseTiming();
        worker.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLetterWithPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WarmLetterWithPdf(benchmark::State& state) {
    Practice();
    Worker worker;
    if (!worker.Letter(1)) {
        state.SkipWithError("the first letter came back without its PDF");
        return;
    }
    double warmMs = 0, wholeMs = 0;
    int patient = 1;
    for (auto _ : state) {
        ++patient;
        QElapsedTimer t;
        t.start();
        if (!worker.Letter(patient % 50 + 1)) state.SkipWithError("a letter came back without its PDF");
        warmMs += static_cast<double>(t.nsecsElapsed()) / 1e6;
        // The whole run beside it, on the same machine at the same moment.
        state.PauseTiming();
        const double whole = WholeRun(patient % 50 + 1);
        if (whole < 0) state.SkipWithError("quillmarks3 run failed");
        wholeMs += whole;
        state.ResumeTiming();
    }
    state.counters["whole_run_ms"] = wholeMs / static_cast<double>(state.iterations());
    state.counters["ratio"] = wholeMs > 0 ? warmMs / wholeMs : 0;
}
BENCHMARK(BM_WarmLetterWithPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
