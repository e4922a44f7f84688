// Any file a practice calls a template reaches the package reader, the Quillmark scan and the
// run: it must open or be refused with an error, never crash, hang or grow without bound. What
// opens is scanned as `list` does, its main-text Quillmarks replaced, and saved again; then it is
// filled for a patient of a small practice made once for the whole session (in memory where
// /dev/shm is), as a run fills it: records written as text and as tables, constructs, counts,
// so that a damaged part can meet every kind of output the engine writes.
#include "host/host.h"
#include "platform/ui/console_ui.h"
#include "server/automation/letter_fill.h"
#include "server/common/clock.h"
#include "server/common/error_reporter.h"
#include "server/document/list_command.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

const QDate kToday(2026, 1, 15);

QString ScratchPath(const char* what) {
    return QDir::temp().filePath(QStringLiteral("fuzz_package_%1_%2.docx").arg(::getpid()).arg(QLatin1String(what)));
}

// A handful of patients with problems, medication and results: enough for every source to
// write, small enough to make in a moment.
std::unique_ptr<QTemporaryDir> g_practice;

void MakePractice() {
    const QString shm = QStringLiteral("/dev/shm");
    g_practice = std::make_unique<QTemporaryDir>(
        (QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/fuzz_practice_XXXXXX"));
    host::PracticeOptions options;
    options.patients = 3;
    options.today = kToday;
    options.letterFilePatients = 0;  // no stored letters: embedding them would start LibreOffice
    host::CreatePractice(g_practice->path(), options);
    qputenv("QUILLMARKS_REGISTRY", QFile::encodeName(QDir(g_practice->path()).filePath(QLatin1String(host::kRegistryFile))));
    // Nothing a fill does may start another program (charts are drawn in memory).
    qputenv("QUILLMARKS_SOFFICE", "/bin/false");
}

void Fill(const QString& in, const QString& out) {
    static std::FILE* nowhere = std::fopen("/dev/null", "w");
    ui::ConsoleOptions console;
    console.onError = ui::ErrorPolicy::Ignore;
    console.interactive = false;
    console.in = nullptr;
    console.out = nowhere;
    ui::ConsoleUI ui(console);
    const qm::FixedClock clock(kToday);
    // FillLetter answers the run's own failures; anything else escaping is a fault.
    (void)qm::FillLetter(in, 1, out, ui, clock, qm::RunSettings{});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakePractice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString in = ScratchPath("in"), out = ScratchPath("out");
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    wordproc::Application app;
    bool opens = false;
    try {
        wordproc::Document& doc = app.Documents().Open(in);
        opens = true;
        qm::FixedChoiceReporter reporter(qm::ErrorChoice::Ignore);
        const auto found = qm::ListQuillmarks(doc, reporter);
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            if (it->story == QLatin1String("main")) doc.Range(it->start, it->end).SetText(QStringLiteral("filled"));
        doc.SaveAs(out);
        doc.Close(false);
    } catch (const wordproc::Error&) {
        // Refused or failed with the word processor's own error: what a run reports.
    }
    if (opens) Fill(in, out);
    QFile::remove(in);
    QFile::remove(out);
    return 0;
}
