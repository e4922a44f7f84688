#pragma once
// quillmarks3 run TEMPLATE --patients LIST|@FILE|all -o DIR: one letter per patient.
//
// The letters are filled by worker processes (quillmarks3 run-worker), each filling one letter
// at a time, a fresh document each, and answering with one line per letter. Processes rather
// than threads: the engine keeps process-wide state that one run at a time owns (the clipboard
// a chart travels through from the spreadsheet to the letter, the copied story, the Jet engine,
// the filer's schema), and a letter that crashes its process costs that patient only.
#include "platform/ui/console_ui.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace qm {

struct BatchOptions {
    QString templatePath;
    QString patients;  // "all", a list, or "@FILE"
    QString outDir;
    QString namePattern;
    QString reportPath;  // empty: no report
    int workers = 1;
    bool pdf = false;
    bool strict = false;
    QString onError = QStringLiteral("ignore");
    std::optional<QDate> today;
};

// Exit status: 0 every letter filled; 1 bad input, or the PDFs could not be made (the letters
// are kept); 2 aborted (the letters already written are kept); 3 some letters with errors or
// some patients failed; 4 (--strict) every letter filled but some with Quillmarks left as written.
int RunBatch(const BatchOptions& options);

// The worker: reads one request a line on standard input ({"patient": ID, "out": PATH}) and
// answers one line each on standard output; ends at the end of its input.
int BatchWorkerCommand(const QStringList& args);

}  // namespace qm
