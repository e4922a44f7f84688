#pragma once
// The guidance texts of the builder window: what the panes say about the part of the Quillmark
// under the caret. Each is a fixed text of a few lines, lines ended by CR LF.
#include <QString>

namespace qm::builder {

QString DataSDAdetailGuidance();  // the general guidance, shown at load and for the name
QString PatientGuidance();
QString PracticeGuidance();
QString AppointmentsGuidance();
QString ApptsGuidance();
QString ConsultGuidance();
QString SignifPriority();
QString ScriptIssued();
QString ActiveRpts();
QString ShowProblems();
QString TableOfTestsGuidance();
QString GraphResultsGuidance();
QString ReminderHelp();
QString CarersHelp();
QString ContactsGuidance();
QString CarerFilter();
QString ContactSort();
QString RecordsTHelp();
QString SortGuidance();
QString NumericTestSortGuidance();
QString TestsRecordsGuidance();
QString GraphRecordsGuidance();
// The code list, records, columns and title segments.
QString CodeListGuidance();
QString RecordsGuidance();
QString ColumnsGuidance();
QString TitleGuidance();

// The fixed field lists of the patient and practice tags, one "patient.x" per line.
QString PatientFieldList();
QString PracticeFieldList();

}  // namespace qm::builder
