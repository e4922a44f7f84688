/*
 * Writes a patient's consultations, newest first, at the selection of the open document, as plain
 * text or as rows of a table. Consultations.Run queries them, prepares the table if one is wanted,
 * builds the whole output as one string and only then writes it; for a table, tabs in that string
 * mark the cell ends. ShowConsultationDetails runs a second query for each consultation and
 * returns its entries as lines. The stage name serves as fault label and also tells Write whether
 * the table was drawn here.
 */
#include "server/records/last_consultation.h"

#include "server/common/query.h"
#include "server/document/default_table.h"
#include "server/document/move_to_colour.h"
#include "server/records/clinical_detail.h"
#include "server/records/field_list.h"
#include "server/records/get_records.h"
#include "server/records/show_this_record.h"

#include <QCoreApplication>
#include <QLocale>

namespace qm {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kOutputFormat = QStringLiteral("FMT001");
// Every entry's first 18 columns ("a" to "r").
constexpr std::int32_t kDetailMask = 0x3FFFF;

// Takes the date from a date, a date with time, or text beginning yyyy-MM-dd. Null and unreadable
// values give an invalid date, which callers have to test for.
QDate AsDate(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

QString DateText(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

ado::RecordsetPtr Execute(RecordsContext& ctx, const QString& sql) {
    ado::Command command;
    command.SetActiveConnection(ctx.details.HostConnection);
    command.SetCommandText(sql);
    return command.Execute();
}

// The table test comes first because a selection outside a table has no cell to ask for.
bool InFirstCell(wordproc::Selection& sel) {
    if (!sel.Information(wordproc::wdWithInTable)) return false;
    const wordproc::Cell first = sel.Cells()(1);
    return first.RowIndex() == 1 && first.ColumnIndex() == 1;
}

class Consultations {
public:
    Consultations(RecordsContext& ctx, ParsedTag& tag) : ctx_(ctx), tag_(tag), sel_(ctx.Selection()) {}

    void Run() {
        // A start date without a count means every consultation since then; with neither, just the
        // latest one. The order matters, as the next line would turn the missing count into 1.
        if (!tag_.SinceDate.isNull() && tag_.RecordCount == 0) tag_.RecordCount = kAllRecords;
        if (tag_.RecordCount == 0) tag_.RecordCount = 1;
        Step([&] { Query(); });
        stage_ = QStringLiteral("Consult");
        if (tag_.TableOutput) Step([&] { PrepareTable(); });
        QString output;
        if (!HasRows(rows_)) {
            // The leading tab leaves the date cell empty and puts the message in the second
            // column.
            output = tag_.TableOutput ? QStringLiteral("\t- none found") : tag_.Title + QStringLiteral(" - none found");
        } else {
            // Counts down in the caller's tag: a count of 3 with two rows found comes back as 1.
            while (!rows_->Eof() && tag_.RecordCount > 0) {
                Step([&] { output += Consultation(); });
                rows_->MoveNext();
                --tag_.RecordCount;
            }
        }
        Step([&] { Write(output); });
        // Closing a recordset that is not open is an error in ADO, hence the state test.
        if (rows_ && rows_->State() == ado::adStateOpen) rows_->Close();
    }

private:
    // The label is passed as a function reading `stage_`, so it can name the stage reached inside
    // a step; a ready-made string would fix the stage at the step's start.
    void Step(const std::function<void()>& step) {
        RunStep(ctx_.Reporter(), [this] { return QStringLiteral("LastConsultation:") + stage_; }, step);
    }

    void Query() {
        // The same first-item test as in ConsultCategoryFilter, so whenever that is called here it
        // returns a condition and the " and " before it is never left hanging.
        const bool noCodes = tag_.IncludeCodes.value(0).isEmpty() && tag_.ExcludeCodes.value(0).isEmpty();
        const QString categories = noCodes ? QStringLiteral(" consult.category='COT009'")
                                           : ConsultCategoryFilter(tag_.IncludeCodes, tag_.ExcludeCodes);
        // The left join keeps consultations for which no format row exists; their format_str is
        // null and the field list comes out empty.
        QString sql = QStringLiteral("Select consult.*,dbo.PICK(consult.category) as condesc, format_str from consult ") +
                      QStringLiteral("left join format on mnemonic='CONSULT' and format.category='") + kOutputFormat +
                      QStringLiteral("' ") + QStringLiteral("where consult.auditflag=1 and master_id = ") +
                      QString::number(ctx_.details.PatId) + QStringLiteral(" and ") + categories;
        if (!tag_.SinceDate.isNull()) sql += QStringLiteral(" and eventdate > '") + DateText(tag_.SinceDate) + QLatin1Char('\'');
        sql += QStringLiteral(" order by eventdate desc");
        ctx_.ShowSql(QStringLiteral("LastConsultations: ") + sql);
        rows_ = Execute(ctx_, sql);
        ctx_.ShowStatus(QStringLiteral("Consultations Retrieved"));
        // Lets Qt handle waiting events, such as a repaint of the status, before the document work
        // begins. Other event handlers can run at this point too.
        QCoreApplication::processEvents();
    }

    // Leaves the selection in the first empty first-column cell from row 2 down, where Write
    // starts typing. A table is used as it stands only if the selection is in its first cell, its
    // first row has two cells and there is a second row; one that fails the last two tests is
    // deleted and replaced by the default table.
    void PrepareTable() {
        if (sel_.Information(wordproc::wdWithInTable)) {
            if (InFirstCell(sel_)) {
                wordproc::Table own = sel_.Tables()(1);
                if (own.Rows(1).Cells().Count() != 2 || own.Rows().Count() == 1) {
                    own.Delete();
                } else {
                    stage_ = QStringLiteral("OwnTable");
                }
            } else {
                stage_ = QStringLiteral("DefaultTable");
                ConsultationHeader(ctx_);
            }
        }
        // Asked again instead of using an else, because deleting the table above can have taken
        // the selection out of any table.
        if (!sel_.Information(wordproc::wdWithInTable)) {
            stage_ = QStringLiteral("DefaultTable");
            ConsultationHeader(ctx_);
        }
        wordproc::Table table = sel_.Tables()(1);
        table.Rows(1).Select();
        // Makes row 1 a single title cell, so the count of two cells has to be tested before this
        // point.
        sel_.Cells().Merge();
        sel_.Font().SetBold(true);
        table.Cell(1, 1).Select();
        sel_.Font().SetColor(0);
        sel_.SetText(tag_.Title);
        table.Cell(2, 1).Select();
        // Word returns "\r\a", the end-of-cell mark, as the text of an empty cell. Moving right
        // from a row's last cell goes to the next row, and from the last row it appends a new one,
        // so the search ends at an empty row at the latest.
        while (sel_.Cells()(1).Range().Text() != QStringLiteral("\r\a")) {
            sel_.EndKey(wordproc::wdRow);
            sel_.MoveRight(wordproc::wdCell);
        }
    }

    QString Line(const QString& fieldList, std::int32_t mask, const char* letters, bool table) {
        return ShowThisRecord(ctx_, *rows_, fieldList, mask, QString::fromLatin1(letters), table, false, false);
    }

    // The source name is passed empty, so ConvertFieldList adds no LAB_RANGE here. The
    // consultation's Entity_Id is what its clinical entries hold as consult_id.
    QString Consultation() {
        const QString fieldList =
            ConvertFieldList(rows_->Fields(QStringLiteral("format_str")).Value().toString(), QString(), false, true);
        const QString details =
            ShowConsultationDetails(ctx_, rows_->Fields(QStringLiteral("Entity_Id")).Value().toString(), tag_.TableOutput,
                                    rows_->Fields(QStringLiteral("EVENTDATE")).Value(), tag_.NoThirdParty,
                                    tag_.ColumnLetters);
        if (!tag_.TableOutput) {
            // The counter is 0 for the first consultation only, so a line break goes between
            // consultations and not before the first.
            return (wroteText_++ ? kCrLf : QString()) + Line(fieldList, 3, "abz", false) + kCrLf + details;
        }
        const QString left = Line(fieldList, 1, "a", true) + kCrLf + Line(fieldList, 2, "b", true) + kCrLf +
                             Line(fieldList, 3, "z", true);
        // One table row: the left cell of three lines, a tab, the details, and a tab that ends the
        // row. A tab inside either text would shift the cells after it.
        return left + QLatin1Char('\t') + details + QLatin1Char('\t');
    }

    void Write(const QString& output) {
        if (!tag_.TableOutput) {
            ReplaceSelectionText(ctx_.app, output);
            return;
        }
        // The text holds the end-of-cell mark when a whole cell is selected; collapsing turns that
        // into an insertion point inside the cell.
        if (sel_.Text().contains(QLatin1Char('\a'))) sel_.Collapse(wordproc::wdCollapseStart);
        for (const QString& piece : output.split(QLatin1Char('\t'))) TypeCellValue(ctx_.app, piece, true, false);
        wordproc::Table table = sel_.Tables()(1);
        // A table with a double line on top gets one under row 2 as well; the row count is tested
        // because Rows(2) fails on a shorter table.
        if (table.Rows(1).Borders(wordproc::wdBorderTop).LineStyle() == wordproc::wdLineStyleDouble && table.Rows().Count() >= 2)
            table.Rows(2).Borders(wordproc::wdBorderBottom).SetLineStyle(wordproc::wdLineStyleDouble);
        // The row the last move opened, after the last consultation, goes.
        const int emptyRow = sel_.Cells()(1).RowIndex();
        sel_.EndKey(wordproc::wdRow);
        table.Rows(emptyRow).Delete();
        // Only a table drawn here is laid out, the user's own keeps its layout. This relies on
        // `stage_` not being changed between PrepareTable and Write.
        if (stage_ == QLatin1String("DefaultTable")) LayOutDefaultTable(table);
        // Leaves the selection behind the table, so that whatever is written next follows it.
        wordproc::Range after = table.Range();
        after.Collapse(wordproc::wdCollapseEnd);
        after.Select();
    }

    RecordsContext& ctx_;
    ParsedTag& tag_;
    wordproc::Selection& sel_;
    QString stage_ = QStringLiteral("Start");
    ado::RecordsetPtr rows_;
    int wroteText_ = 0;
};

}  // namespace

void LastConsultation(RecordsContext& ctx, ParsedTag& tag) { Consultations(ctx, tag).Run(); }

// For 2 March 2019 a precision of 365 gives "[2019] ", 30 gives "[Mar 2019] " and 0 or null gives
// "[02/03/2019] ". Month names come from the C locale and stay English whatever the system's
// language.
QString EntryDatePrefix(const QVariant& eventDate, const QVariant& precision) {
    const int p = precision.isNull() ? 0 : precision.toInt();
    const QDate d = AsDate(eventDate);
    if (p == 365 || p == 366) return QLatin1Char('[') + QString::number(d.year()) + QStringLiteral("] ");
    if (p >= 28 && p <= 364) return QLatin1Char('[') + QLocale::c().toString(d, QStringLiteral("MMM yyyy")) + QStringLiteral("] ");
    return QLatin1Char('[') + (eventDate.isNull() || !d.isValid() ? QStringLiteral("../../..") : DateText(d)) +
           QStringLiteral("] ");
}

QString ShowConsultationDetails(RecordsContext& ctx, const QString& consultationId, bool /*tableOutput*/,
                                const QVariant& consultationDate, bool noThirdParty, const QString& columnLetters) {
    QString result;
    RunStep(ctx.Reporter(), QStringLiteral("ShowConsultationDetails"), [&] {
        result.clear();
        // `consultationId` goes in without quotes, so it has to be a plain number. The three
        // aliases supply the derived columns ConvertFieldList may write. The "!" condition is put
        // behind both "auditflag=1" texts: the one in the where clause drops the rows, the one in
        // the join changes nothing for the rows that remain.
        QString sql = QStringLiteral("select mnemonic, format_str, * ") +
                      QStringLiteral(", dbo.CONCATSPACE(systolic,'/',diastolic) as bp_reading ") +
                      QStringLiteral(", dbo.CONCATSPACE(num_issues,'/',max_issues) as issue_seq ") +
                      QStringLiteral(", dbo.CONCATSPACE('(',start_rnge,'-',end_rnge,')') as lab_range ") +
                      QStringLiteral("from clinical left join format on ") +
                      QStringLiteral("format.auditflag=1 and clinical.entity_ty=format.format_ty and format.category='") +
                      kOutputFormat + QStringLiteral("'") + QStringLiteral("where clinical.auditflag=1  and consult_id =") +
                      consultationId + QStringLiteral(" and master_id =") + QString::number(ctx.details.PatId);
        if (noThirdParty) sql += QStringLiteral(" and category<>'SED006'");
        // "!" leaves out the prescriptions issued in the consultation.
        if (columnLetters.contains(QLatin1Char('!')))
            sql.replace(QStringLiteral("auditflag=1"), QStringLiteral("auditflag=1 and (issue_no is NULL or issue_no = 0)"));
        sql += QStringLiteral("  order by topic asc, eventdate desc, clinical.sysdate desc");
        ctx.ShowSql(QStringLiteral("Show Consultation: ") + sql);
        ado::RecordsetPtr rows = Execute(ctx, sql);
        ctx.ShowStatus(QStringLiteral("Consultation ") + DateText(AsDate(consultationDate)) + QStringLiteral(" retrieved"));
        if (!HasRows(rows)) {
            result = QStringLiteral(" - no further details");
            return;
        }
        // Of the tag's column letters only "0" and "!" count here; the entries otherwise always
        // use the letters of field-list tokens.
        const QString letters = columnLetters.contains(QLatin1Char('0')) ? QStringLiteral("abcdefghijklmnopqrstuvw0")
                                                                         : QStringLiteral("abcdefghijklmnopqrstuvw");
        const QDate consulted = AsDate(consultationDate);
        for (; !rows->Eof(); rows->MoveNext()) {
            const QString fieldList =
                ConvertFieldList(rows->Fields(QStringLiteral("format_str")).Value().toString(), QString(), false, true);
            if (!result.isEmpty()) result += kCrLf;
            const QString line = ShowThisRecord(ctx, *rows, fieldList, kDetailMask, letters, false, false, true);
            const QVariant eventDate = rows->Fields(QStringLiteral("EVENTDATE")).Value();
            // An entry dated like its consultation gets no prefix. The validity test is needed
            // because two invalid dates compare equal, which would hide the "[../../..] " of an
            // undated entry.
            if (AsDate(eventDate) == consulted && consulted.isValid()) result += line;
            else result += EntryDatePrefix(eventDate, rows->Fields(QStringLiteral("_eventdate")).Value()) + line;
        }
        rows->Close();
    });
    return result;
}

// The headings go into the last row but one, leaving the last row empty for PrepareTable to find.
// The heading row is left selected.
void ConsultationHeader(RecordsContext& ctx) {
    wordproc::Table table = AddDefaultTable(ctx, 2, 3);
    wordproc::Selection& sel = ctx.Selection();
    table.Cell(table.Rows().Count() - 1, 1).Select();
    sel.Font().SetColor(0);
    sel.SetText(QStringLiteral("Date"));
    sel.MoveRight(wordproc::wdCell);
    sel.Font().SetColor(0);
    sel.SetText(QStringLiteral("Consultation Details"));
    table.Rows(table.Rows().Count() - 1).Select();
    sel.Font().SetBold(true);
}

}  // namespace qm
