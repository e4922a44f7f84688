#pragma once
// What the whole-run benchmarks share: a practice made once into the build folder's bench cache,
// and one fill of a template through the run, as a document macro would start it.
#include "host/host.h"
#include "host/sqlite_db.h"
#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"
#include "server/common/clock.h"

#include <QDate>
#include <QFile>
#include <functional>

#include <benchmark/benchmark.h>

namespace qm::bench {

// A practice of `patients` in the cache folder `name`, made with `seed` and then `extra` (in one
// transaction) the first time; the registry points the runs at it.
inline void CachedPractice(const QString& name, int patients, int seed, const QDate& today,
                           const std::function<void(host::Database&)>& extra = {}) {
    const QString dir = QStringLiteral(QM_BENCH_CACHE) + "/" + name;
    if (!QFile::exists(dir + "/" + host::kDatabaseFile)) {
        host::PracticeOptions options;
        options.patients = patients;
        options.seed = seed;
        options.today = today;
        options.force = true;
        host::CreatePractice(dir, options);
        if (extra) {
            host::Database db(dir + "/" + host::kDatabaseFile);
            db.Exec("BEGIN");
            extra(db);
            db.Exec("COMMIT");
        }
    }
    qputenv("QUILLMARKS_REGISTRY", QFile::encodeName(dir + "/" + host::kRegistryFile));
}

// Fills `path` for the patient at ten o'clock on `today` and saves it as `out`. The benchmark is
// marked failed when the run does not complete, reports an error, or `check` (given the filled
// document and the run's windows) names a fault.
inline void FillOnce(benchmark::State& state, const QString& path, std::int32_t patient, const QString& out,
                     const QDate& today,
                     const std::function<const char*(wordproc::Document&, const ui::ScriptedUI&)>& check = {}) {
    wordproc::Application app;
    wordproc::Document& doc = app.Documents().Open(path);
    ui::ScriptedUI ui;
    ui.keepProgress = false;
    qm::FixedClock clock(QDateTime(today, QTime(10, 0)));
    qm::Quillmarks3 object(ui, clock);
    object.QuillmarksRun(&doc, patient);
    if (object.lastOutcome() != qm::RunOutcome::Completed) state.SkipWithError("the run did not complete");
    if (!ui.errorsShown.empty()) state.SkipWithError("the run reported an error");
    if (check)
        if (const char* fault = check(doc, ui)) state.SkipWithError(fault);
    doc.SaveAs(out);
    doc.Close();
}

}  // namespace qm::bench
