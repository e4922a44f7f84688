/*
 * Collects a patient's active reminders into an in-memory recordset. Numbers in the code lists
 * switch reminder types on or off, and the other items become a text filter. Each row's source_ty
 * then decides where its text comes from: a search table in GQL.mdb, the groups table or the row
 * itself. AddReminder applies the filter and stores what passes. Which of the two query forms
 * succeeded also decides whether later failures are silent or reported.
 */
#include "server/common/query.h"
#include "server/sources/host_files.h"
#include "server/sources/sources.h"

#include <array>

namespace qm {

namespace {

// The leading number of an item, as the code lists give type numbers ("2", "3 months" -> 3).
int LeadingNumber(const QString& item) {
    int i = 0;
    while (i < item.size() && item[i] == QLatin1Char(' ')) ++i;
    int value = 0;
    bool any = false;
    // The limit stops the reading after six significant digits, well before an int could overflow:
    // "1234567" gives 123456. An item with no leading digit gives 0, which callers take to mean
    // text.
    for (; i < item.size() && item[i].isDigit() && value < 100000; ++i) {
        value = value * 10 + item[i].digitValue();
        any = true;
    }
    return any ? value : 0;
}

// Types run from 1 to 10; slot 0 of the array is not a type but records that the include list
// named one.
constexpr int kMaxType = 10;

// Throws on a number above the limit instead of writing past the array. Callers pass only numbers
// above 0.
void SwitchType(std::array<bool, kMaxType + 1>& types, int number, bool on) {
    if (number > kMaxType)
        throw platform::Error(9, QStringLiteral("Subscript out of range: reminder type %1 (types are 1 to %2)")
                                     .arg(number)
                                     .arg(kMaxType));
    types[static_cast<size_t>(number)] = on;
}

}  // namespace

// Returns the text as stored, or an empty string when the filter refuses it or storing fails.
// Filter items are separated by commas and compared without regard to case. One hit on an item
// marked with a minus refuses the reminder at once; otherwise at least one plain item must match.
// With "flu,-child", "Flu jab due" is stored and "Child flu jab" is not.
QString AddReminder(const QString& reminderText, const QString& textFilter, ado::Recordset& sourceRow,
                    ado::Recordset& reminders) {
    try {
        bool passes = textFilter.isEmpty();
        if (!passes) {
            for (const QString& item : textFilter.split(QLatin1Char(','))) {
                if (item.startsWith(QLatin1Char('-'))) {
                    if (reminderText.contains(item.mid(1), Qt::CaseInsensitive)) return QString();
                } else if (reminderText.contains(item, Qt::CaseInsensitive)) {
                    passes = true;
                }
            }
        }
        if (!passes) return QString();
        const ado::Field field = reminders.Fields(QStringLiteral("reminder"));
        // Cuts the text to the width of the target field; a defined size of 0 leaves it whole.
        const QString text = field.DefinedSize() > 0 ? reminderText.left(field.DefinedSize()) : reminderText;
        reminders.AddNew();
        reminders.Fields(QStringLiteral("source_id")).SetValue(sourceRow.Fields(QStringLiteral("source_id")).Value());
        reminders.Fields(QStringLiteral("source_ty")).SetValue(sourceRow.Fields(QStringLiteral("source_ty")).Value());
        reminders.Fields(QStringLiteral("reminder")).SetValue(text);
        reminders.Update();
        return text;
    } catch (const std::exception&) {
        // A reminder that cannot be stored is dropped here, so the caller goes on with the next
        // row and gets no error.
        return QString();
    }
}

void GetRemindersPGS(DetailsContext& ctx, const QStringList& includeCodes, const QStringList& excludeCodes,
                     ado::Recordset& reminders) {
    // Before the query, failures belong to the caller (ClinicalDetail reports them).
    std::array<bool, kMaxType + 1> types{};
    QString filter;
    for (const QString& item : includeCodes) {
        const int number = LeadingNumber(item);
        if (number > 0) {
            SwitchType(types, number, true);
            types[0] = true;
        } else if (!item.isEmpty()) {
            filter += filter.isEmpty() ? item : QStringLiteral(",") + item;
        }
    }
    // Without a named type, 1 to 9 are switched on; type 10 has to be asked for. This must come
    // before the exclusions, so that excluding 2 alone leaves 1 and 3 to 9.
    if (!types[0])
        for (int t = 1; t <= 9; ++t) types[static_cast<size_t>(t)] = true;
    // Excluded text is always added with a comma in front, even to an empty filter. That comma
    // matters: ",-child" splits into an empty item, which every text contains, and the exclusion.
    // Without the empty item, a filter made only of exclusions would let nothing through.
    for (const QString& item : excludeCodes) {
        const int number = LeadingNumber(item);
        if (number > 0) SwitchType(types, number, false);
        else if (!item.isEmpty()) filter += QStringLiteral(",-") + item;
    }
    const dao::DatabasePtr gql = sources::OpenHostJetFile(QStringLiteral("GQL.mdb"));
    const dao::RecordsetPtr searches = gql->OpenRecordset(QStringLiteral("CDSSSearches"), dao::dbOpenTable);
    // The Seek on each RST001 row below needs this index to be set.
    searches->SetIndex(QStringLiteral("id"));

    const QString patId = QString::number(ctx.PatId);
    ado::RecordsetPtr rows;
    bool tableFunction = true;
    try {
        rows = RunQuery(ctx, QStringLiteral("Select source_id, source_ty, reminder ") + QStringLiteral("FROM (") +
                                 QStringLiteral("Select ") + QStringLiteral("[master_id] = B64([MASTER_ID]), ") +
                                 QStringLiteral("[source_id] = B64([SOURCE_ID]), ") + QStringLiteral("[source_ty] = S5([SOURCE_TY]), ") +
                                 QStringLiteral("[active] = B3([ACTIVE]), ") + QStringLiteral("[priority] = I1([PRIORITY]), ") +
                                 QStringLiteral("[reminddate] = D8([REMINDDATE]), ") + QStringLiteral("[canceldate] = D8([CANCELDATE]), ") +
                                 QStringLiteral("[canceltime] = S5([CANCELTIME]), ") + QStringLiteral("[cancel_by] = B64([CANCEL_BY]), ") +
                                 QStringLiteral("[reminder] = S5([REMINDER])") +
                                 QStringLiteral("From OPENTABLE(\"CB\", \"*\", \"REMINDER\") ") +
                                 QStringLiteral(") AS reminder where master_id = ") + patId + QStringLiteral(" and active = 1"));
    } catch (const std::exception&) {
        // Remembers that the plain form is in use, which changes both the retry below and how
        // later failures are handled.
        tableFunction = false;
    }
    // After the table-function form, failed steps are passed over silently; after the plain
    // form, each failure is the user's to answer.
    auto step = [&](const std::function<void()>& body) {
        if (!tableFunction) return RunStep(ctx.reporter, QStringLiteral("Template Extractor: GetRemindersPGS"), body);
        try {
            body();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!tableFunction)
        step([&] {
            // The plain table is asked for active = 'Y', where the table-function form compares
            // with 1.
            rows = RunQuery(ctx, QStringLiteral("Select source_id, source_ty, reminder from reminder where master_id = ") + patId +
                                     QStringLiteral(" and active = 'Y'"));
        });
    // Also the way out when the retry failed, since rows is then still null.
    if (!rows || rows->State() != ado::adStateOpen) return;
    // Without its fields and an open recordset no reminder could be stored, so a failure here ends
    // the work instead of moving on to the rows.
    if (!step([&] {
            for (int i = 0; i < rows->Fields().Count(); ++i) sources::AppendFieldLike(reminders, rows->Fields(i));
            reminders.Open();
        }))
        return;
    for (; !rows->Eof(); rows->MoveNext()) {
        // Each row is a step of its own, so one that throws does not by itself end the loop. A
        // return inside the body leaves only that row, and MoveNext still runs.
        step([&] {
            const QString type = NullToText(rows->Fields(QStringLiteral("source_ty")).Value()).toUpper();
            const QVariant sourceId = rows->Fields(QStringLiteral("source_id")).Value();
            if (type == QLatin1String("RST001")) {
                if (!types[1]) return;
                // A failed Seek leaves no current record, so NoMatch is tested before the text is
                // read.
                searches->Seek(QStringLiteral("="), sourceId);
                if (!searches->NoMatch())
                    AddReminder(NullToText(searches->Field(QStringLiteral("ReminderText"))), filter, *rows, reminders);
            } else if (type == QLatin1String("RST002")) {
                if (!types[2]) return;
                // For this type source_id is the entity_id of a group, and the reminder text is
                // taken from the group, not from the row.
                const ado::RecordsetPtr group =
                    RunQuery(ctx, QStringLiteral("Select * from groups where entity_id = ") +
                                      QString::number(sourceId.toLongLong()) + QStringLiteral(" and auditflag = 1"));
                if (HasRows(group))
                    AddReminder(NullToText(group->Fields(QStringLiteral("reminder")).Value()), filter, *rows, reminders);
                if (group && group->State() == ado::adStateOpen) group->Close();
            } else if (type.startsWith(QLatin1String("RST"))) {
                // "RST004" gives 4, and a tail that is not a number gives 0 and is ignored. The
                // range check comes before the array access, so it also keeps the index in bounds.
                // Types 7 to 10 can be switched on but select no rows here.
                const int number = type.mid(3).toInt();
                if (number >= 3 && number <= 6 && types[static_cast<size_t>(number)])
                    AddReminder(NullToText(rows->Fields(QStringLiteral("reminder")).Value()), filter, *rows, reminders);
            }
        });
    }
    // Leaves the caller on the first reminder; with none stored, MoveFirst would fail.
    if (reminders.State() == ado::adStateOpen && reminders.RecordCount() > 0) reminders.MoveFirst();
    rows->Close();
}

}  // namespace qm
