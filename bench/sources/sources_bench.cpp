// The latest 20 consultations of 10 entries each as a table, and a table of 10 tests over 200
// results, each filled for one patient of a 100,000-patient practice, against the bare open and
// save of the same one-Quillmark template. Each fill should stay within four times the bare cost.
//
//   sources_bench [--benchmark_filter=...]
// The practice is made once under the build folder's bench-cache (the records benchmark's
// practice, with the bench patient's extra consultations and results) and reused.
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
constexpr int kPatient = 4242;

// The bench patient's twenty video consultations of ten entries each, and twenty days of ten tests.
void AddConsultationsAndTests(host::Database& db) {
    for (int c = 0; c < 20; ++c) {
        const QString day = kToday.addDays(-7 * (c + 1)).toString(Qt::ISODate);
        const int id = 90000000 + c;
        db.Exec(QStringLiteral("INSERT INTO consult(entity_id, master_id, category, eventdate, _eventdate, clinician, location,"
                               " auditflag) VALUES (%1, %2, 'COT014', '%3 00:00:00', 1, 1, 'Video', 1)")
                    .arg(id).arg(kPatient).arg(day).toUtf8().constData());
        for (int e = 0; e < 10; ++e)
            db.Exec(QStringLiteral("INSERT INTO clinical(entity_ty, master_id, consult_id, eventdate, _eventdate, clinician,"
                                   " category, topic, read_code, read_term, text, auditflag) VALUES (1002, %1, %2, '%3 00:00:00',"
                                   " 1, 1, 'SED002', %4, '1B1G.', 'Headache', 'entry %4 of the consultation', 1)")
                        .arg(kPatient).arg(id).arg(day).arg(e).toUtf8().constData());
        for (int t = 0; t < 10; ++t)
            db.Exec(QStringLiteral("INSERT INTO clinical(entity_ty, master_id, eventdate, _eventdate, num_result, start_rnge,"
                                   " end_rnge, auditflag) VALUES (%1, %2, '%3 09:00:00', 1, %4, 1, 9, 1)")
                        .arg(2003 + t).arg(kPatient).arg(day).arg(4 + t * 0.1 + c * 0.01).toUtf8().constData());
    }
}

void Practice() {
    qm::bench::CachedPractice(QStringLiteral("practice-100000-sources"), 100000, 11, kToday, AddConsultationsAndTests);
}

QString OneQuillmark(const QString& folder, const std::string& tag) {
    const std::string body = "<w:p>" + wptest::run("Summary") + "</w:p><w:p>" + wptest::run(tag, "FF0000") + "</w:p>";
    return wptest::writeZip(folder + "/template.docx", wptest::basicDocx(body));
}

const std::string kTags[] = {"LastConsultation(14).(20t)",
                             "tableoftests(creatinine,urea,sodium,potassium,chol,hdl,ldl,triglyc,hb,plt).(18)[Tests]"};

void BM_BareOpenSave(benchmark::State& state) {
    QTemporaryDir out;
    const QString path = OneQuillmark(out.path(), kTags[state.range(0)]);
    for (auto _ : state) {
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(path);
        doc.SaveAs(out.filePath("bare.docx"));
        doc.Close();
    }
}
BENCHMARK(BM_BareOpenSave)->ArgName("template")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Fill(benchmark::State& state) {
    Practice();
    QTemporaryDir out;
    const QString path = OneQuillmark(out.path(), kTags[state.range(0)]);
    for (auto _ : state)
        qm::bench::FillOnce(state, path, kPatient, out.filePath("filled.docx"), kToday,
                            [](wordproc::Document& doc, const ui::ScriptedUI&) {
                                return doc.Tables().Count() == 1 ? nullptr : "no table was written";
                            });
}
BENCHMARK(BM_Fill)->ArgName("template")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
