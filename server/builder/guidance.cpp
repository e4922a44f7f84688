/*
 * Builds the fixed help texts and field lists that the builder window shows in its panes. Most
 * functions hand their lines to Lines, which ends them with CR LF; the two field lists put a
 * prefix before each name of a table. Nothing here reads or keeps state beyond the line-end
 * constant, so the functions can be called in any order. The window turns CR LF into a plain line
 * feed before showing a text. The texts describe the Quillmark's syntax in words, so a change of
 * that syntax has to be carried over here by hand.
 */
#include "server/builder/guidance.h"

#include <QStringList>

namespace qm::builder {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// Lines joined and ended by CR LF.
QString Lines(std::initializer_list<const char*> lines) {
    QString out;
    for (const char* l : lines) out += QString::fromUtf8(l) + kCrLf;
    return out;
}
}  // namespace

// Pieced together without Lines: neighbouring literals run on in one line, a line ends only where
// kCrLf is added, and two in a row leave a blank line. The window's constructor puts this text in
// the guidance pane at load.
QString DataSDAdetailGuidance() {
    return QStringLiteral("A Clinical SDA code name or one of the 'SpecialTags' must be present. Abreviations are allowed. ") +
           kCrLf +
           QStringLiteral("Just type a letter and you will be shown those that start with that letter. As you type more ") +
           QStringLiteral("letters the selection will be narrowed down. The options available will change with the "
                          "particular SDA name. ") +
           QStringLiteral("There are also several Special Tags that give added functionality") + kCrLf + kCrLf +
           QStringLiteral("Special Tags:") + kCrLf +
           QStringLiteral("Patient  Practice  Consult  Significant  Priority  Clinical  RxAcute ") +
           QStringLiteral("RptIssued   ActiveRepeats  LastConsultation  TableOfTests  ") +
           QStringLiteral("GraphResults  AllProblems  ActiveProblems  OldProblems  Reminders  CarersForPat  Appointments");
}

// The example fields surname and dob must stay among those that PatientFieldList offers.
QString PatientGuidance() {
    return Lines({"Patient: a Special Tag that gives patient demographic and contact details",
                  "Patient.field gives one detail (for example Patient.surname or Patient.dob);",
                  "Patient alone, with #Columns, lists the telephone, e-mail and contact details."});
}

// The same holds for name and tel, which PracticeFieldList offers.
QString PracticeGuidance() {
    return Lines({"Practice: a Special Tag giving your Main Site Practice details",
                  "Practice.field gives one detail (for example Practice.name or Practice.tel)."});
}

QString AppointmentsGuidance() {
    return Lines({"Appointments: a Special tag to show patient appointments.",
                  "It lists the patient's booked appointments with date, time, clinician and type;",
                  "(RecordsT) limits how many are shown and T lays them out as a table."});
}

// The spaces inside the strings line the letters up with their descriptions, which works because
// the window's panes use a fixed-width font. The empty second string sets the heading apart.
QString ApptsGuidance() {
    return Lines({"Shows patient appointments by clinician/location", "", "Columns  Field Details", "  #a     SlotDate",
                  "  #b     SlotTime", "  #c     Staff_Id", "  #d     Type"});
}

QString ConsultGuidance() {
    return Lines({"LastConsultation and Consult: Special Tags for consultation details. ",
                  "LastConsultation shows everything entered in the last surgery consultation;",
                  "a list of consultation type codes in (ReadCode,List) chooses other kinds of consultation."});
}

// The digits after Priority stand one by one: Priority12 means priorities 1 and 2, not twelve.
QString SignifPriority() {
    return Lines({"Significant & PriorityXX: special tags that give a table of Medical History entries filtered by Priority. ",
                  "Significant shows priority 1 entries; Priority12 shows priorities 1 and 2,",
                  "Priority3 priority 3 only."});
}

QString ScriptIssued() {
    return Lines({"RxAcute and RptIssued: Special tags that limit therapy issued output to Acute or Repeat issues only. ",
                  "Without a (RecordsT) part only the latest issue is shown."});
}

QString ActiveRpts() {
    return Lines({"ActiveRepeats: a special tag that Filters for current active repeats only and then shows ALL ",
                  "of them: repeats that are inactive or have no issues left are left out."});
}

QString ShowProblems() {
    return Lines({"ActiveProblems AllProblems and OldProblems: special tags that show problem entries. ",
                  "ActiveProblems shows current problems, OldProblems those that have ended,",
                  "AllProblems both."});
}

// The example names three tests, so by this text its table has three test columns.
QString TableOfTestsGuidance() {
    return Lines({"TableOfTests uses the ReadCodeList filter to show a group of test SDAs in a table",
                  "with one column per test and one row per date, for example TableOfTests(hba1c,chol,gfr)."});
}

QString GraphResultsGuidance() {
    return Lines({"GraphResults: a Special Tag that creates a graph from numerical data specified in the ReadCodeList ",
                  "(test names, or one clinical area first); a [Title] names the graph."});
}

QString ReminderHelp() {
    return Lines({"Reminders: a special tag to show patient reminders it defaults to one only",
                  "(RecordsT) shows more; a list of reminder type codes filters them."});
}

QString CarersHelp() {
    return Lines({"CarersForPat: a Special Tag that can list identified Carers for the patient. They are those shown ",
                  "in the patient's linked contacts; (ReadCode,List) filters them by relationship."});
}

QString ContactsGuidance() { return Lines({"Carers for Patient", "lists the patient's linked contacts and carers."}); }

QString CarerFilter() {
    return Lines({"Carers for Patient", " uses the given text to filter on", "the relationship of each contact."});
}

QString ContactSort() {
    return Lines({"Carers for Patient", " You may only specify the ", "number of contacts and T for a table."});
}

// Shows the forms side by side: a count as in (3), a period as in (5y), and both as in (3m:10),
// where the count caps what the period lets in.
QString RecordsTHelp() {
    return Lines({"Records/Table", "", "(3)      the latest 3 entries", "(all)    every entry", "(5y)     entries of the last 5 years",
                  "(3m:10)  up to 10 entries of the last 3 months", "(t)      every entry as a table"});
}

// These words sort by date; the words that sort by value are explained in NumericTestSortGuidance.
QString SortGuidance() {
    return Lines({"Results can be sorted from first or last. These sort by the clinical ",
                  "date of the entry. Use: .first or .last (last is assumed if omitted)"});
}

// The four words make two pairs of the same meaning: high with max, and low with min.
QString NumericTestSortGuidance() {
    return Lines({"When showing numeric Test Results you may sort from high or low (or min and max). ",
                  ".high and .max show the highest first, .low and .min the lowest first."});
}

QString TestsRecordsGuidance() {
    return Lines({"Table Of Tests always displays numeric results from the tests given in 'ReadCodeList', ",
                  "one row per date; (RecordsT) limits the number of rows."});
}

QString GraphRecordsGuidance() {
    return Lines({"Graph Results always displays numeric results from the tests given in 'ReadCodeList'. ",
                  "(RecordsT) gives the period to plot, for example (2y)."});
}

// The last two lines describe ReadCodeBrowse, which tries 62 next characters and lists the first
// code found for each. The list is therefore a sample of the codes below, not the whole of them,
// and this wording must follow that class.
QString CodeListGuidance() {
    return Lines({"An optional list of one or more read codes separated by commas ' , '. ",
                  "A code preceded by '-' is left out, for example (G3,-G30..).",
                  "Each code is looked up as you type: the codes below the one under the caret",
                  "are listed on the right, one for each next character."});
}

// Uses the same notation as RecordsTHelp, here with the "." or sort word that comes before it; the
// two texts need to be changed together.
QString RecordsGuidance() {
    return Lines({"An optional number specifying the maximum number of results to retrieve ",
                  "and/or a time interval, after a '.': for example .(3) or .last(5y).",
                  "Intervals are counted in w(eeks), m(onths) or y(ears); (all) shows every entry",
                  "and a final T lays the results out as a table."});
}

// The list "on the right" is the ColumnDetail pane, which the window lays out in the right half of
// its lower part.
QString ColumnsGuidance() {
    return Lines({"An optional output detail selection code. ",
                  "# followed by the column letters to show, for example #ab.",
                  "The letters the chosen data area offers are listed on the right."});
}

QString TitleGuidance() {
    return Lines({"An optional description/title that will be displayed if no data found ",
                  "or as the title of a table or graph, for example [Blood pressure]."});
}

// Gives lines such as "patient.dob" in the order of the table. Capitals inside a name, as in
// RxSend, are kept; only the prefix is in small letters throughout.
QString PatientFieldList() {
    static const char* const fields[] = {"title", "forename", "midname", "surname", "dob", "age", "chi", "nhs", "house",
                                         "road", "local", "town", "county", "postcode", "address", "tel", "mobile",
                                         "relative", "carer", "email", "RxSend", "sex", "RegGP", "UsualGP",
                                         "MostSeenGP", "accepted"};
    QString out;
    for (const char* f : fields) out += QStringLiteral("patient.") + QLatin1String(f) + kCrLf;
    return out;
}

// Built like PatientFieldList, with "practice.name" as its first line.
QString PracticeFieldList() {
    static const char* const fields[] = {"name", "house", "road", "local", "town", "county", "postcode", "address", "tel", "fax"};
    QString out;
    for (const char* f : fields) out += QStringLiteral("practice.") + QLatin1String(f) + kCrLf;
    return out;
}

}  // namespace qm::builder
