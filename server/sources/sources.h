#pragma once
// The special data sources: in-memory recordsets of the patient's linked contacts, reminders and
// appointment slots, which ClinicalDetail then writes like any data area, and the table of tests,
// which writes its own table. They read the host database through the run's connection and the
// host's two Jet files ("GQL.mdb", "Appoint0.mdb") from the host's data directory.
#include "platform/ado/ado.h"
#include "platform/wordproc/wordproc.h"
#include "server/details/details_context.h"
#include "server/tags/parsed_tag.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace qm {

// ---- carers and contacts

// The field list the carers source prints.
extern const QString kCarersFieldList;

// Fills `contacts` (a new, empty recordset) with the patient's linked contacts that pass the role
// filter; `fieldList` becomes "CarersForPat" when the patient has links. True when a contact was
// added. Failures are thrown to the caller.
bool GetCarersForPatient(DetailsContext& ctx, const QStringList& includeCodes, const QStringList& excludeCodes,
                         ado::Recordset& contacts, QString& fieldList);

// The role filter on a link's relationship XML: include items keep matching contacts, exclude
// items drop them ("carer", "nextofkin" or words of the free-text description).
bool RelationshipMatches(const QStringList& includeCodes, const QStringList& excludeCodes, const QString& relationshipText);

// Address parts as CRLF-separated lines, empty parts leaving no blank lines.
QString JoinAddressLines(const QString& p1, const QString& p2, const QString& p3, const QString& p4, const QString& p5,
                         const QString& p6);

// ---- reminders

// Fills `reminders` with the patient's active reminders of the chosen source types whose text
// passes the filter: numbers in the code lists pick or drop types 1 to 10, words must (or, as
// exclusions, must not) occur in the text.
void GetRemindersPGS(DetailsContext& ctx, const QStringList& includeCodes, const QStringList& excludeCodes,
                     ado::Recordset& reminders);

// Adds the reminder to `reminders` when its text passes `textFilter` (items separated by ",", an
// item "-word" rejecting); returns the text added, else empty. Never throws.
QString AddReminder(const QString& reminderText, const QString& textFilter, ado::Recordset& sourceRow,
                    ado::Recordset& reminders);

// ---- appointments

// Fills `slots` with the patient's appointment slots, newest first, after `sinceDate` when it is
// set, with owner and slot-type descriptions. Any failure after the first query ends it quietly
// with the rows read so far. True when a slot was read.
bool GetAppointments(DetailsContext& ctx, const QStringList& includeCodes, const QStringList& excludeCodes,
                     const QDate& untilDate, const QDate& sinceDate, ado::Recordset& Slots);

// ---- table of tests

// Replaces the selected Quillmark with a table of the listed tests' results, one column per day
// (or with Title + " - not found"). Reads Title, IncludeCodes, SortWord and RecordCount.
void TableOfTests(wordproc::Application& app, DetailsContext& ctx, ParsedTag& tag);

// The number of table columns for a record count: names, ranges and 1 to 18 result columns.
int TestTableColumns(int recordCount);

// A result range as "(a-b)"; a missing bound contributes nothing.
QString RangeText(const QVariant& start, const QVariant& end);

}  // namespace qm
