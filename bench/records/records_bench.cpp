// The whole fill of examples/referral.docx for one patient of a 100,000-patient practice (every
// Quillmark: entity lookups, record queries, formatting, document edits) against the bare open
// and save of the same template. The fill should stay within a small multiple of the bare cost.
//
//   records_bench [--benchmark_filter=...]
// The practice is created once under the build folder's bench-cache and reused.
#include "host/host.h"
#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"
#include "server/common/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QDate kToday(2026, 1, 15);
const QString kTemplate = QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx");

// The host of 100,000 patients; the registry points the run at it.
void Practice() {
    static bool ready = false;
    if (ready) return;
    const QString dir = QStringLiteral(QM_BENCH_CACHE) + "/practice-100000";
    if (!QFile::exists(dir + "/" + host::kDatabaseFile)) {
        host::PracticeOptions options;
        options.patients = 100000;
        options.seed = 11;
        options.today = kToday;
        options.force = true;
        host::CreatePractice(dir, options);
    }
    qputenv("QUILLMARKS_REGISTRY", QFile::encodeName(dir + "/" + host::kRegistryFile));
    ready = true;
}

void BM_BareOpenSave(benchmark::State& state) {
    QTemporaryDir out;
    for (auto _ : state) {
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(kTemplate);
        doc.SaveAs(out.filePath("bare.docx"));
        doc.Close();
    }
}
BENCHMARK(BM_BareOpenSave)->Unit(benchmark::kMillisecond);

void BM_FillReferral(benchmark::State& state) {
    Practice();
    QTemporaryDir out;
    const std::int32_t patient = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(kTemplate);
        ui::ScriptedUI ui;
        qm::FixedClock clock(QDateTime(kToday, QTime(10, 0)));
        qm::Quillmarks3 object(ui, clock);
        object.QuillmarksRun(&doc, patient);
        if (object.lastOutcome() != qm::RunOutcome::Completed) state.SkipWithError("the run did not complete");
        if (!ui.errorsShown.empty()) state.SkipWithError("the run reported an error");
        doc.SaveAs(out.filePath("filled.docx"));
        doc.Close();
    }
}
BENCHMARK(BM_FillReferral)->Arg(1)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
