// The cost of a fill's document work: open, find every Quillmark by colour, replace each with a
// word, save. Templates of 100, 1,000 and 10,000 Quillmarks; the time should grow linearly, and
// as much whether the Quillmarks stand in paragraphs of their own, in one paragraph or in one red
// run of it.
#include "bench/common/replace_every.h"
#include "bench/scan/template_writer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir& WorkDir() {
    static QTemporaryDir dir;
    return dir;
}

QString TemplatePath(int quillmarks) {
    const QString path = WorkDir().filePath(QStringLiteral("template_%1.docx").arg(quillmarks));
    if (!QFile::exists(path)) qm::bench::WriteTemplate(path.toStdString(), quillmarks);
    return path;
}

using qm::bench::ReplaceEveryQuillmark;

void BM_ScanReplaceSave(benchmark::State& state) {
    const int quillmarks = static_cast<int>(state.range(0));
    const QString in = TemplatePath(quillmarks);
    const QString out = WorkDir().filePath(QStringLiteral("filled_%1.docx").arg(quillmarks));
    for (auto _ : state)
        if (ReplaceEveryQuillmark(in, &out) != quillmarks) state.SkipWithError("not every Quillmark was replaced");
    state.SetItemsProcessed(state.iterations() * quillmarks);
    state.SetComplexityN(quillmarks);
}

BENCHMARK(BM_ScanReplaceSave)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The scan alone, nothing replaced: separates finding from editing.
void BM_ScanOnly(benchmark::State& state) {
    const int quillmarks = static_cast<int>(state.range(0));
    const QString in = TemplatePath(quillmarks);
    qm::FixedChoiceReporter reporter;
    wordproc::Application app;
    wordproc::Document& doc = app.Documents().Open(in);
    for (auto _ : state) {
        qm::TagPosition position;
        QString tag;
        int found = 0;
        doc.Content().Select();
        qm::MoveToColour(app, position, tag, true, qm::kQuillmarkColour, reporter);
        while (qm::MoveToColour(app, position, tag, false, 0, reporter)) {
            found += !tag.isEmpty();
            app.Selection().Collapse(wordproc::wdCollapseEnd);
        }
        if (found != quillmarks) state.SkipWithError("not every Quillmark was found");
    }
    state.SetItemsProcessed(state.iterations() * quillmarks);
    state.SetComplexityN(quillmarks);
}

BENCHMARK(BM_ScanOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same number of Quillmarks one to a paragraph (layout 0), in one paragraph as red runs of
// their own (1), and in one red run (2): the one paragraph and the one run should each cost no
// more than twice the paragraphs at every size.
void BM_OneParagraphOrMany(benchmark::State& state) {
    const int quillmarks = static_cast<int>(state.range(0));
    const auto layout = static_cast<qm::bench::Layout>(state.range(1));
    const QString in = WorkDir().filePath(QStringLiteral("layout_%1_%2.docx").arg(quillmarks).arg(state.range(1)));
    if (!QFile::exists(in))
        qm::bench::WriteTemplate(in.toStdString(), quillmarks, qm::bench::LayoutBody(quillmarks, layout));
    for (auto _ : state)
        if (ReplaceEveryQuillmark(in, nullptr) != quillmarks) state.SkipWithError("not every Quillmark was replaced");
    state.SetItemsProcessed(state.iterations() * quillmarks);
}

BENCHMARK(BM_OneParagraphOrMany)
    ->ArgNames({"quillmarks", "layout"})
    ->ArgsProduct({{4000, 16000, 65536}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
