// The whole check of a template, as `quillmarks3 check` does it after its arguments: open the
// template, connect to the host, judge every Quillmark. A check should take well under a second
// for a 20-page template on the 100,000-patient practice.
//
//   check_bench [--benchmark_filter=...]
// The practice is created once under the build folder's bench-cache and reused.
#include "bench/common/whole_run.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "server/automation/host_connection.h"
#include "server/check/template_check.h"

#include <QTemporaryDir>

namespace {

const QDate kToday(2026, 1, 15);

using wptest::para;
using wptest::run;

std::string Red(const std::string& text) { return run(text, "FF0000"); }
std::string P(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

// About 20 pages: 20 sections of a referral-like page, each with its own codes, counts and
// periods (so that no two pages ask the same), a table of results and two constructs; a few
// Quillmarks are faulty, as an author's draft would have.
std::string TwentyPages() {
    std::string body;
    for (int page = 1; page <= 20; ++page) {
        const std::string n = std::to_string(page);
        const std::string code = "G3" + std::to_string(page % 10) + ".";
        body += P(run("Page " + n + ": ") + Red("Patient.title") + run(" ") + Red("Patient.forename") + run(" ") +
                  Red("Patient.surname") + run(", born ") + Red("Patient.dob"));
        body += P(run("NHS number ") + Red("Patient.nhs") + run(", telephone ") + Red("Patient.tel") + run(", GP ") +
                  Red("Patient.RegGP"));
        body += P(Red("If(Patient.sex=female){") + run("She") + Red("}{") + run("He") + Red("}") +
                  run(" is known to the practice; the summary below is from the record."));
        body += P(Red("If(Clinical(" + code + ")){") + run("Previous entries: ") + Red("Clinical(" + code + ")") +
                  Red("}(Patient.age>" + std::to_string(40 + page) + "){") + run("Over the age.") + Red("}{") +
                  run("None.") + Red("}"));
        body += P(run("Of the entries, ") + Red("Count(Clinical(" + code + ").(all)/Clinical(G3).(all))") + run("%."));
        body += P(Red("Problems[Current problems " + n + "]"));
        body += P(Red("Significant.(" + std::to_string(page) + "t)#abc[Significant history]"));
        body += P(Red("BP.last(" + std::to_string(page % 5 + 1) + ":" + std::to_string(page % 4 + 1) + "y)"));
        body += P(Red("Smoking.last") + run(" and ") + Red("Alcohol.last") + run(" and ") + Red("Weight.last"));
        body += P(Red("HbA1c.high(" + std::to_string(page % 6 + 1) + "y)") + run(" ") + Red("GFR.low(2y)"));
        body += P(Red("Chol.last(" + std::to_string(page % 3 + 1) + ":3y)") + run(" ") + Red("Creatinine.last"));
        body += P(Red("Clinical(" + code + ",-G30" + std::to_string(page % 10) + ".)[Heart " + n + "]"));
        body += P(Red("RxAcute.(" + std::to_string(page % 9 + 1) + ")") + run(" ") + Red("Imms.last(2)"));
        body += P(Red("ActiveRepeats.(t)#bcd") + run(" ") + Red("Letters.last"));
        body += "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
        for (const char* test : {"BP", "Weight", "HbA1c", "Chol"})
            body += "<w:tr><w:tc>" + para(test) + "</w:tc><w:tc>" + P(Red(std::string(test) + ".last(" + n + ")")) +
                    "</w:tc></w:tr>";
        body += "</w:tbl>";
        body += P(run("Draft: ") + Red("Nosuch" + n + ".last") + run(" ") + Red("Clinical.sideways") + run(" ") +
                  Red("Clinical(G3" + n));
        for (int line = 0; line < 12; ++line)
            body += para("An ordinary line of the letter's text, as long as a line of a page usually is, " + n + ".");
        body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    return body + para("Yours sincerely,") + P(Red("Practice.name"));
}

// The check, and with `annotate` the annotated copy's comments (not saved).
void CheckOnce(benchmark::State& state, const QString& path, bool annotate = false) {
    wordproc::Application app;
    wordproc::Document& doc = app.Documents().Open(path);
    ui::ScriptedMessageBoxes boxes;
    qm::ConnectionHolder connection;
    if (!qm::ConnectToNelvia(connection, boxes)) {
        state.SkipWithError("no host");
        return;
    }
    const std::vector<qm::CheckProblem> problems = qm::CheckTemplate(doc, connection, boxes);
    benchmark::DoNotOptimize(problems.data());
    state.counters["problems"] = static_cast<double>(problems.size());
    if (annotate) state.counters["comments"] = qm::AnnotateProblems(doc, problems).comments;
    connection->Close();
    doc.Close(false);
}

void BM_CheckTwentyPages(benchmark::State& state) {
    qm::bench::CachedPractice(QStringLiteral("practice-100000"), 100000, 11, kToday);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("twenty.docx"));
    wptest::writeZip(path, wptest::basicDocx(TwentyPages()));
    for (auto _ : state) CheckOnce(state, path);
}
BENCHMARK(BM_CheckTwentyPages)->Unit(benchmark::kMillisecond);

void BM_CheckReferral(benchmark::State& state) {
    qm::bench::CachedPractice(QStringLiteral("practice-100000"), 100000, 11, kToday);
    for (auto _ : state) CheckOnce(state, QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx"));
}
BENCHMARK(BM_CheckReferral)->Unit(benchmark::kMillisecond);

// The check and its annotated copy's comments for 4,000 faulty Quillmarks (no such data area),
// one to a paragraph (argument 0) or all in one paragraph (1): the one paragraph should cost no
// more than twice as much.
void BM_AnnotateFaulty(benchmark::State& state) {
    qm::bench::CachedPractice(QStringLiteral("practice-100000"), 100000, 11, kToday);
    const int quillmarks = static_cast<int>(state.range(0));
    const bool oneParagraph = state.range(1) != 0;
    std::string body;
    for (int i = 0; i < quillmarks; ++i) {
        const std::string runs = run(" and ") + Red("Nosuch" + std::to_string(i % 50) + ".last");
        body += oneParagraph ? runs : P(runs);
    }
    if (oneParagraph) body = P(body);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("faulty.docx"));
    wptest::writeZip(path, wptest::basicDocx(body));
    for (auto _ : state) CheckOnce(state, path, true);
}
BENCHMARK(BM_AnnotateFaulty)->ArgNames({"quillmarks", "one_paragraph"})->Args({4000, 0})->Args({4000, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
