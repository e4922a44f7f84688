// Any file a practice calls a template reaches the package reader and the Quillmark scan: it
// must open or be refused with an error, never crash, hang or grow without bound. What opens is
// scanned as `list` does, its main-text Quillmarks replaced, and saved again.
#include "server/common/error_reporter.h"
#include "server/document/list_command.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

QString ScratchPath(const char* what) {
    return QDir::temp().filePath(QStringLiteral("fuzz_package_%1_%2.docx").arg(::getpid()).arg(QLatin1String(what)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString in = ScratchPath("in"), out = ScratchPath("out");
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    wordproc::Application app;
    try {
        wordproc::Document& doc = app.Documents().Open(in);
        qm::FixedChoiceReporter reporter(qm::ErrorChoice::Ignore);
        const auto found = qm::ListQuillmarks(doc, reporter);
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            if (it->story == QLatin1String("main")) doc.Range(it->start, it->end).SetText(QStringLiteral("filled"));
        doc.SaveAs(out);
        doc.Close(false);
    } catch (const wordproc::Error&) {
        // Refused or failed with the word processor's own error: what a run reports.
    }
    QFile::remove(in);
    QFile::remove(out);
    return 0;
}
