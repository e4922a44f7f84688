// A letter with three graphs (weight with ideal and obese lines, blood pressure with two targets,
// HbA1c with its normal range) of 200 readings each, for one patient of a 100,000-patient
// practice, against the bare open and save of the same letter. The fill should stay within about
// four times the bare cost.
//
//   graphs_bench [--benchmark_filter=...]
// The practice is made once under the build folder's bench-cache and reused.
#include "host/generate_graphs.h"
#include "bench/common/whole_run.h"
#include "host/host.h"
#include "host/sqlite_db.h"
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
constexpr int kPatient = 50000;
constexpr int kPoints = 200;

QTemporaryDir& Work() {
    static QTemporaryDir dir;
    return dir;
}

// The practice, with 200 readings of each kind added for one patient.
void Practice() {
    qm::bench::CachedPractice(QStringLiteral("practice-100000-graphs"), 100000, 13, kToday, [](host::Database& db) {
        host::GenerateGraphHistory(db, kPatient, kPoints, 7, kToday);
    });
}

QString Letter() {
    static const QString path = [] {
        const QString p = Work().filePath(QStringLiteral("graphs.docx"));
        auto line = [](const std::string& before, const std::string& tag) {
            return "<w:p>" + wptest::run(before) + wptest::run(tag, "FF0000") + "</w:p>";
        };
        wptest::writeZip(p, wptest::basicDocx(line("Weight ", "graphresults(weight,ideal,obese,bmi=)") +
                                              line("Blood pressure ", "graphresults(BP,Target140,Target85)") +
                                              line("HbA1c ", "graphresults(hba1c)") + wptest::para("Yours sincerely")));
        return p;
    }();
    return path;
}

void BM_BareOpenSave(benchmark::State& state) {
    const QString letter = Letter();
    for (auto _ : state) {
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(letter);
        doc.SaveAs(Work().filePath(QStringLiteral("bare.docx")));
        doc.Close();
    }
}
BENCHMARK(BM_BareOpenSave)->Unit(benchmark::kMillisecond);

void BM_FillThreeGraphs(benchmark::State& state) {
    Practice();
    const QString letter = Letter();
    for (auto _ : state)
        qm::bench::FillOnce(state, letter, kPatient, Work().filePath(QStringLiteral("filled.docx")), kToday,
                            [](wordproc::Document& doc, const ui::ScriptedUI&) {
                                return doc.Content().Text().count(QChar(1)) == 3 ? nullptr
                                                                                 : "the letter did not get three charts";
                            });
}
BENCHMARK(BM_FillThreeGraphs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
