/*
 * Fills an in-memory recordset with a patient's appointment slots, newest first. The rows come
 * from a direct query on slotapp or, if that throws, from a second form that reads the same table
 * through OpenTable. The result's columns are then recreated in Slots, which is opened and filled
 * row by row, with staff and type keys replaced by descriptions from two tables of Appoint0.mdb
 * and with dates and times put into display form. Standard exceptions end the work without
 * reaching the caller, and rows already stored are kept.
 */
#include "server/common/query.h"
#include "server/sources/host_files.h"
#include "server/sources/sources.h"

namespace qm {

namespace {

// The date condition is taken out by exact text match, so the caller's query must spell it just as
// here, down to the space after the closing quote. Both sides use the same sinceText, so they also
// agree when a null date formats to nothing. The single space put back keeps the words around the
// cut apart.
QString SlotQuery(const QString& plain, const QDate& sinceDate, const QString& sinceText) {
    QString sql = plain;
    if (sinceDate.isNull()) sql.replace(QStringLiteral(" and slotdate > '") + sinceText + QStringLiteral("' "), QStringLiteral(" "));
    return sql;
}

// Seek works on the table's current index, so the caller must have set that first. The text is cut
// to 70 characters after the change of case.
QString Description(dao::Recordset& table, const QVariant& key) {
    table.Seek(QStringLiteral("="), key);
    // A key the table does not hold has no current row: reading it fails, which ends the source.
    return ProperCase(NullToText(table.Field(QStringLiteral("Description")))).left(70);
}

}  // namespace

// Returns true once at least one slot is stored, even if a later row fails. The comparison with
// sinceDate is strict, so slots on that very day are left out.
bool GetAppointments(DetailsContext& ctx, const QStringList& /*includeCodes*/, const QStringList& /*excludeCodes*/,
                     const QDate& /*untilDate*/, const QDate& sinceDate, ado::Recordset& Slots) {
    const QString patId = QString::number(ctx.PatId);
    const QString since8 = sinceDate.toString(QStringLiteral("yyyyMMdd"));
    const QString sinceDmy = sinceDate.toString(QStringLiteral("dd/MM/yyyy"));
    bool any = false;
    try {
        ado::RecordsetPtr rows;
        try {
            rows = RunQuery(ctx, SlotQuery(QStringLiteral("Select * from slotapp where auditflag = 1 and pat_id = ") + patId +
                                               QStringLiteral(" and slotdate > '") + since8 +
                                               QStringLiteral("' order by slotdate desc"),
                                           sinceDate, since8));
        } catch (const std::exception&) {
            // Runs when the first form throws. Here the patient number is compared as text padded
            // on the left to 11 characters, so 1234 becomes seven spaces and 1234, and the date is
            // written dd/MM/yyyy instead of yyyyMMdd. If this form throws too, the outer handler
            // ends the source with false.
            rows = RunQuery(
                ctx, SlotQuery(QStringLiteral("SELECT * FROM (SELECT                           [identity] = [IDENTITY],         [auditflag] = I1([AUDITFLAG]), ") +
                                   QStringLiteral("[audited] = B3([AUDITED]),      [operat_id] = B64([OPERAT_ID]), [sysdate] = D86([SYSDATE],       [SYSTIME]), ") +
                                   QStringLiteral("[entity_id] = B64([ENTITY_ID]), [master_id] = B64([MASTER_ID]), [slotdate] = D8([SLOTDATE]),     [slottime] = S5([SLOTTIME]), ") +
                                   QStringLiteral("[staff_id] = S5([STAFF_ID]),    [type] = S5([TYPE]),            [session_id] = S5([SESSION_ID]), [count] = S5([COUNT]), ") +
                                   QStringLiteral("[time] = S5([TIME]),            [overrun] = B3([OVERRUN]),      [category] = S5([CATEGORY]),     [pat_id] = S5([PAT_ID]), ") +
                                   QStringLiteral("[pat_label] = S5([PAT_LABEL]),  [arrived] = S5([ARRIVED]),    [in] = S5([IN]), [out] = S5([OUT]),[expdur] = S5([EXPDUR]), ") +
                                   QStringLiteral("[actdur] = S5([ACTDUR]),        [comment] = MEM0([COMMENT]),    [notes_id] = S5([NOTES_ID]),     [date_made] = D8([DATE_MADE]), ") +
                                   QStringLiteral("[time_made] = S5([TIME_MADE]),  [who_made] = S5([WHO_MADE]),    [method] = S5([METHOD]),         [notes_pull] = B3([NOTES_PULL]), ") +
                                   QStringLiteral("[held_by] = S5([HELD_BY]),      [SHOW_CMNTS] = B3([SHOW_CMNTS]) FROM OpenTable(\"CB\", \"*\", \"SLOTAPP\") ) AS slot ") +
                                   QStringLiteral("where auditflag = 1 and pat_id = '") + patId.rightJustified(11) +
                                   QStringLiteral("' and slotdate > '") + sinceDmy + QStringLiteral("' order by slotdate desc"),
                               sinceDate, sinceDmy));
        }
        if (!rows || rows->State() != ado::adStateOpen) return false;

        // Opened before Slots gets its fields, so a failure here leaves Slots unopened and the
        // result false.
        const dao::DatabasePtr book = sources::OpenHostJetFile(QStringLiteral("Appoint0.mdb"));
        const dao::RecordsetPtr owners = book->OpenRecordset(QStringLiteral("Owners"), dao::dbOpenTable);
        // Description seeks on this index; a table-type recordset cannot Seek until one is set.
        owners->SetIndex(QStringLiteral("id"));
        const dao::RecordsetPtr types = book->OpenRecordset(QStringLiteral("SlotTypes"), dao::dbOpenTable);
        types->SetIndex(QStringLiteral("id"));

        ado::Fields& fields = rows->Fields();
        // Slots gets one field for each query field in the same order, because the values are
        // later written back by position. All must be appended before Slots is opened.
        for (int i = 0; i < fields.Count(); ++i) {
            const ado::Field f = fields(i);
            const QString name = f.Name();
            if (name == QLatin1String("staff_id") || name == QLatin1String("type") || name == QLatin1String("session_id")) {
                // Staff and type will hold description text instead of the keys the query returns,
                // so their fields are made text whatever type the query gives them.
                Slots.Fields().Append(name, ado::adVarChar, 0);
            } else if (ado::IsTextType(f.Type()) && (name == QLatin1String("slotdate") || name == QLatin1String("slottime"))) {
                // The book keeps "yyyymmdd" and "hhmm"; the shown forms are longer and must not be cut.
                Slots.Fields().Append(name, f.Type(), f.DefinedSize() > 0 ? qMax(f.DefinedSize(), 10) : 0);
            } else {
                sources::AppendFieldLike(Slots, f);
            }
        }
        Slots.Open();

        for (; !rows->Eof(); rows->MoveNext()) {
            // The row's values are worked out first, so a slot that fails half-way is not kept.
            std::vector<QVariant> values;
            for (int i = 0; i < fields.Count(); ++i) {
                const QString name = fields(i).Name();
                const QVariant value = fields(i).Value();
                if (name == QLatin1String("staff_id")) {
                    values.push_back(Description(*owners, value).trimmed());
                } else if (name == QLatin1String("type")) {
                    // The lookup key is the stored type less 3: a slot of type 5 takes the
                    // description with id 2.
                    values.push_back(Description(*types, value.toLongLong() - 3));
                } else if (name == QLatin1String("slotdate")) {
                    // A value that is already a date passes through unchanged. Text is cut up by
                    // position, so "20240305" becomes "05/03/2024".
                    const int t = value.typeId();
                    if (t == QMetaType::QDate || t == QMetaType::QDateTime) {
                        values.push_back(value);
                    } else {
                        const QString s = value.toString();
                        values.push_back(s.mid(6, 2) + QLatin1Char('/') + s.mid(4, 2) + QLatin1Char('/') + s.left(4));
                    }
                } else if (name == QLatin1String("slottime")) {
                    const QString s = value.toString();
                    // "0930" becomes "09:30".
                    values.push_back(s.left(2) + QLatin1Char(':') + s.mid(2, 2));
                } else {
                    values.push_back(value);
                }
            }
            Slots.AddNew();
            // Writing by position relies on values and the fields of Slots both following the
            // query's column order.
            for (int i = 0; i < fields.Count(); ++i) Slots.Fields(i).SetValue(values[static_cast<size_t>(i)]);
            Slots.Update();
            any = true;
        }
    } catch (const std::exception&) {
        // Any failure past the first query ends the source quietly with the Slots read so far.
    }
    // The state is tested first because a failure before Open leaves Slots closed, with no record
    // count to ask for.
    if (Slots.State() == ado::adStateOpen && Slots.RecordCount() > 0) Slots.MoveFirst();
    return any;
}

}  // namespace qm
