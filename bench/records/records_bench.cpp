// The whole fill of examples/referral.docx for one patient of a 100,000-patient practice (every
// Quillmark: entity lookups, record queries, formatting, document edits) against the bare open
// and save of the same template. The fill should stay within a small multiple of the bare cost.
// Also one page of 50 If constructs against the same page of 50 plain Quillmarks.
//
//   records_bench [--benchmark_filter=...]
// The practice is created once under the build folder's bench-cache and reused.
#include "bench/common/whole_run.h"
#include "host/host.h"
#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/tests/docx_builder.h"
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

void Practice(int patients = 100000) {
    qm::bench::CachedPractice(QStringLiteral("practice-") + QString::number(patients), patients, 11, kToday);
}

void FillOnce(benchmark::State& state, const QString& path, std::int32_t patient, const QString& out) {
    qm::bench::FillOnce(state, path, patient, out, kToday, [](wordproc::Document&, const ui::ScriptedUI& ui) {
        return ui.boxes.shown.empty() ? nullptr : "the run showed a message";
    });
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
    for (auto _ : state) FillOnce(state, kTemplate, patient, out.filePath("filled.docx"));
}
BENCHMARK(BM_FillReferral)->Arg(1)->Arg(50000)->Unit(benchmark::kMillisecond);

// One page of 50 lines: each an If construct of two terms, or the same line with a plain
// Quillmark. The construct page should cost at most three times the plain one.
QString OnePage(const QString& folder, bool constructs) {
    std::string body;
    for (int i = 0; i < 50; ++i) {
        body += "<w:p>" + wptest::run("Line " + std::to_string(i + 1) + ": ");
        if (constructs)
            body += wptest::run("If(Patient.age>" + std::to_string(20 + i) + "){", "FF0000") + wptest::run("older") +
                    wptest::run("}{", "FF0000") + wptest::run("younger") + wptest::run("}", "FF0000");
        else
            body += wptest::run("Patient.surname", "FF0000");
        body += "</w:p>";
    }
    return wptest::writeZip(folder + (constructs ? "/constructs.docx" : "/plain.docx"), wptest::basicDocx(body));
}

void BM_FillPage(benchmark::State& state) {
    Practice(1000);
    QTemporaryDir out;
    const QString page = OnePage(out.path(), state.range(0) != 0);
    for (auto _ : state) FillOnce(state, page, 1, out.filePath("filled.docx"));
}
BENCHMARK(BM_FillPage)->ArgName("constructs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
