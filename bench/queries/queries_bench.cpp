// Cost of the patient-scoped queries of a typical letter through NelOLEDB, in a small and a
// large practice. The cost per query should not grow with the practice (indexes lead with the
// patient id): compare each query's time at 1,000 and at 100,000 patients.
//
//   queries_bench [--benchmark_filter=...]
// The practices are created once under the build folder's bench-cache and reused.
#include "host/host.h"
#include "platform/ado/ado.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <map>

namespace {

const QDate kToday(2026, 1, 15);

ado::ConnectionPtr Practice(int patients) {
    static std::map<int, ado::ConnectionPtr> open;
    auto& c = open[patients];
    if (c) return c;
    const QString dir = QStringLiteral(QM_BENCH_CACHE) + "/practice-" + QString::number(patients);
    if (!QFile::exists(dir + "/" + host::kDatabaseFile)) {
        host::PracticeOptions options;
        options.patients = patients;
        options.seed = 11;
        options.today = kToday;
        options.force = true;
        host::CreatePractice(dir, options);
    }
    c = std::make_shared<ado::Connection>();
    c->SetConnectionString("Provider=NelOLEDB; Data Source='" + dir + "'");
    c->Open();
    c->SetNow([] { return QDateTime(kToday, QTime(10, 0)); });
    return c;
}

// The queries, with the patient id where the engine splices it.
const std::vector<std::pair<const char*, QString>>& Queries() {
    static const std::vector<std::pair<const char*, QString>> q = {
        {"patient", "Select *,dbo.STAFF(reg_gp) as reggp, dbo.STAFF(usual_gp) as usualgp, "
                    "dbo.ORGANISATION(pref_pharm) as rxsend from patient WHERE patient.entity_id = %1 AND auditflag = 1 "},
        {"address", "Select * from newadd where auditflag=1 and master_ty=1 and master_id=%1 and category='ADD001' "},
        {"telephones", "Select * from telephone where auditflag=1 and master_ty=1 and master_id=%1 order by sysdate desc, source_ty desc"},
        {"consultations", "Select consult.*,dbo.PICK(consult.category) as condesc, format_str from consult "
                          "left join format on mnemonic='CONSULT' and format.category='FMT001' "
                          "where consult.auditflag=1 and master_id = %1 and  consult.category='COT009' order by eventdate desc"},
        {"clinical_by_code", "Select *  from clinical where auditflag=1 and master_id=%1 and eventdate > '15/01/2016'"
                             " and (read_code LIKE 'C10%' or read_code LIKE 'G2%') order by eventdate desc"},
        {"latest_test", "Select *, dbo.CONCATSPACE('(',start_rnge,'-',end_rnge,')') as lab_range  from hba1c"
                        " where auditflag=1 and master_id=%1 order by eventdate desc"},
        {"blood_pressure", "Select *, dbo.CONCATSPACE(systolic,'/',diastolic) as bp_reading  from bp "
                           " where auditflag=1 and master_id=%1 order by eventdate desc"},
    };
    return q;
}

void BM_Query(benchmark::State& state) {
    const auto& [name, text] = Queries()[static_cast<size_t>(state.range(0))];
    const int patients = static_cast<int>(state.range(1));
    auto c = Practice(patients);
    state.SetLabel(name);
    long i = 0, rows = 0;
    for (auto _ : state) {
        // A different patient each time, spread over the practice, as letters come.
        const int id = 1 + static_cast<int>((i++ * 7919) % patients);
        auto rs = c->Execute(text.arg(id));
        rows += rs->RecordCount();
        benchmark::DoNotOptimize(rs);
    }
    state.counters["rows/query"] = benchmark::Counter(static_cast<double>(rows) / static_cast<double>(std::max(1L, i)));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int q = 0; q < static_cast<int>(Queries().size()); ++q)
        for (int n : {1000, 100000}) b->Args({q, n});
}

BENCHMARK(BM_Query)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
