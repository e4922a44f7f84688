#pragma once
// What the record procedures work with during a run: the word processor whose selection holds
// the Quillmark, the run's details context (host connection, patient id, status lines, error
// reporter, clock) and the patient's third-party consultations. The run driver builds one per
// Quillmark from its run state, so this library does not depend on the automation layer.
#include "platform/wordproc/wordproc.h"
#include "server/details/details_context.h"

#include <QString>

namespace qm {

struct RecordsContext {
    wordproc::Application& app;
    DetailsContext details;
    // The patient's consultations of category COT022 as "*id*id*"; "*" when none.
    QString ExcludedConsultations;

    wordproc::Selection& Selection() { return app.Selection(); }
    void ShowStatus(const QString& text) { details.windows.ShowStatus(text); }
    void ShowSql(const QString& text) { details.windows.ShowSql(text); }
    ui::MessageBoxes& Boxes() { return details.windows.ui(); }
    ErrorReporter& Reporter() { return details.reporter; }
};

}  // namespace qm
