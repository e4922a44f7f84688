/*
 * Turns a list of test names or numbers into a grid of text and writes that grid as a table over
 * the current selection. TestTable::Run first looks up each item, which fills the row names and
 * gathers SQL conditions, then fetches the patient's results, places them in the grid and writes
 * it out. The steps share the grid: row 0 holds the dates, and in the other rows cell 0 is the
 * name, cell 1 the entity id, cell 2 the range and the rest results. Lookup must come first, since
 * results are matched to rows by the ids it stored.
 */
#include "server/common/query.h"
#include "server/document/default_table.h"
#include "server/document/move_to_colour.h"
#include "server/sources/sources.h"

#include <QRegularExpression>
#include <vector>

namespace qm {

namespace {

const QString kLabel = QStringLiteral("TableOfTests");

// The number an item starts with, as text fit for SQL ("1234", "12.5"); empty when it starts
// with no number or the number is 0.
QString LeadingNumberText(const QString& item) {
    static const QRegularExpression number(QStringLiteral("^\\s*([-+]?\\d+(\\.\\d+)?)"));
    const QRegularExpressionMatch m = number.match(item);
    if (!m.hasMatch()) return QString();
    bool ok = false;
    const double value = m.captured(1).toDouble(&ok);
    if (!ok || value == 0) return QString();
    // The SQL gets text rebuilt from the parsed number, not the item's own characters: "2005 Na"
    // gives "2005".
    return QString::number(value, 'g', 15);
}

QString NumberText(const QVariant& v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QString::number(d, 'g', 15) : v.toString().trimmed();
}

// Text is read by its first ten characters, so "2026-03-01 10:00:00" gives 1 March 2026;
// unreadable text gives an invalid date, which prints as empty.
QDate AsDate(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

class TestTable {
public:
    TestTable(wordproc::Application& app, DetailsContext& ctx, ParsedTag& tag)
        : app_(app), sel_(app.Selection()), ctx_(ctx), tag_(tag) {}

    void Run() {
        n_ = TestTableColumns(tag_.RecordCount);
        items_ = tag_.IncludeCodes;
        // One extra row for the dates and one extra cell, so that from cell 2 on the index equals
        // the table's column number.
        grid_.assign(static_cast<size_t>(items_.size() + 1), std::vector<QString>(static_cast<size_t>(n_ + 1)));
        QString sql = QStringLiteral("select test.*, entity.name, format.mnemonic  from test ") +
                      QStringLiteral("left join format on test.auditflag=format.auditflag and test.entity_ty = format.format_ty ") +
                      QStringLiteral("left join entity on entity.auditflag=format.auditflag and test.entity_ty=entity.entity_id ") +
                      QStringLiteral("where test.auditflag=1 and master_id=@@@@ and (@@) and format.category='") +
                      QStringLiteral("FMT001") + QStringLiteral("'") + QStringLiteral("order by eventdate desc, entity_ty asc");
        sql.replace(QStringLiteral("@@@@"), QString::number(ctx_.PatId));
        const QString sort = tag_.SortWord.toLower();
        // Any piece of "first", such as "fir", turns the order round; the empty word is tested
        // apart because every string contains it.
        if (!sort.isEmpty() && QStringLiteral("first").contains(sort))
            sql.replace(QStringLiteral("eventdate desc"), QStringLiteral("eventdate asc"));

        QString conditions;
        for (int i = 0; i < items_.size(); ++i) Step([&] { LookUp(i, conditions); });
        if (conditions.isEmpty()) {
            Step([&] { NotFound(); });
            return;
        }
        // LookUp opens the bracket with its first condition and this closes it: ids 2004 and 2005
        // give "(test.entity_ty=2004 or test.entity_ty=2005)".
        sql.replace(QStringLiteral("(@@)"), conditions + QLatin1Char(')'));
        ado::RecordsetPtr results;
        Step([&] {
            ctx_.windows.ShowStatus(QStringLiteral("TableOfTests: retrieving results"));
            results = RunQuery(ctx_, sql, QStringLiteral("Tests: "));
            ctx_.windows.ShowStatus(QStringLiteral("Tests OK"));
        });
        if (!HasRows(results)) {
            Step([&] { NotFound(); });
            return;
        }
        Step([&] { Collect(*results); });
        results->Close();
        Step([&] { Write(); });
    }

private:
    void Step(const std::function<void()>& step) { RunStep(ctx_.reporter, kLabel, step); }

    void LookUp(int i, QString& conditions) {
        const QString item = items_[i];
        std::vector<QString>& row = grid_[static_cast<size_t>(i + 1)];
        if (item.trimmed().isEmpty()) {
            // An empty item would match every mnemonic; it names no test.
            row[2] = QStringLiteral("Not found");
            return;
        }
        const QString id = LeadingNumberText(item);
        QString query = QStringLiteral("select mnemonic, name, entity_id from entity where auditflag=1 and ");
        if (!id.isEmpty()) {
            query += QStringLiteral("entity_id=") + id;
        } else {
            // Cutting comes before doubling the quotes, so a doubled quote cannot be split:
            // "o'brien" becomes "O''BRIEN", and "ure" matches mnemonics that begin with URE.
            QString mnemonic = item.left(10).toUpper();
            mnemonic.replace(QLatin1Char('\''), QStringLiteral("''"));
            query += QStringLiteral("mnemonic like '") + mnemonic + QStringLiteral("%' ");
        }
        const ado::RecordsetPtr entity = RunQuery(ctx_, query, QStringLiteral("TableOfTests: "));
        ctx_.windows.ShowStatus(QStringLiteral("TableOfTests: OK"));
        if (HasRows(entity)) {
            const QString entityId = QString::number(entity->Fields(QStringLiteral("Entity_Id")).Value().toLongLong());
            row[1] = entityId;
            row[0] = NullToText(entity->Fields(QStringLiteral("Name")).Value());
            conditions += (conditions.isEmpty() ? QStringLiteral("(test.entity_ty=") : QStringLiteral(" or test.entity_ty=")) + entityId;
        } else {
            row[0] = item;
            row[2] = QStringLiteral("Not found");
        }
    }

    // Fills the columns from right to left in the order read. With n_ = 7 and results on 4, 3, 2
    // and 1 March, the days take columns 7, 6, 5 and 4, and column 3 stays blank.
    void Collect(ado::Recordset& results) {
        int c = n_;
        std::vector<QString>& dates = grid_[0];
        for (; !results.Eof(); results.MoveNext()) {
            const QString d = AsDate(results.Fields(QStringLiteral("EVENTDATE")).Value()).toString(QStringLiteral("dd/MM/yy"));
            if (dates[static_cast<size_t>(c)] != d) {
                // The first date goes into the last column itself; later new dates step left, and
                // column 2 belongs to the ranges.
                if (!dates[static_cast<size_t>(c)].isEmpty()) --c;
                if (c == 2) break;  // every result column is taken
                dates[static_cast<size_t>(c)] = d;
            }
            const QString type = QString::number(results.Fields(QStringLiteral("Entity_Ty")).Value().toLongLong());
            for (size_t r = 1; r < grid_.size(); ++r) {
                if (grid_[r][1] != type) continue;
                const QVariant value = results.Fields(QStringLiteral("Num_Result")).Value();
                // A dash marks a result row without a value, while a blank cell means no result
                // that day. A later row for the same day overwrites this.
                grid_[r][static_cast<size_t>(c)] = value.isNull() ? QStringLiteral("-") : NumberText(value);
                const QVariant start = results.Fields(QStringLiteral("Start_Rnge")).Value();
                const QVariant end = results.Fields(QStringLiteral("End_Rnge")).Value();
                // The first row read that has a bound sets the range, so in the default order it
                // comes from the newest such result.
                if (grid_[r][2].isEmpty() && !(start.isNull() && end.isNull())) grid_[r][2] = RangeText(start, end);
                break;
            }
        }
    }

    void NotFound() {
        sel_.Font().SetColor(0);
        sel_.SetText(tag_.Title + QStringLiteral(" - not found"));
    }

    // Moving on from the table's last cell appends a row in Word, which is how the table grows to
    // fit the grid.
    void WriteCell(const QString& text, bool centred) {
        if (centred) sel_.ParagraphFormat().SetAlignment(wordproc::wdAlignParagraphCenter);
        sel_.Font().SetColor(0);
        sel_.SetText(text);
        sel_.MoveRight(wordproc::wdCell);
    }

    void Write() {
        sel_.Font().SetColor(0);
        if (sel_.Information(wordproc::wdWithInTable)) {
            wordproc::Table own = sel_.Tables()(1);
            const int rows = own.Rows().Count();
            // An author's table is kept when its second row has n_ cells and its heading n_ or,
            // with the first two already merged, n_ - 1.
            const bool fits = rows >= 2 && own.Rows(2).Cells().Count() == n_ && own.Rows(1).Cells().Count() >= n_ - 1 &&
                              own.Rows(1).Cells().Count() <= n_;
            if (!fits) own.Delete();
        }
        bool made = false;
        if (!sel_.Information(wordproc::wdWithInTable)) {
            made = true;
            wordproc::Table madeTable = AddDefaultTable(app_, n_, 2);
            // Column 2 sets the names and ranges off from the results.
            madeTable.Columns(2).Borders(wordproc::wdBorderRight).SetLineStyle(wordproc::wdLineStyleDouble);
        }
        wordproc::Table table = sel_.Tables()(1);
        // Equal counts mean the heading's first two cells are still apart; merging them makes cell
        // 2 the first date column.
        if (table.Rows(1).Cells().Count() == table.Rows(2).Cells().Count()) {
            table.Cell(1, 1).Select();
            sel_.MoveRight(wordproc::wdCharacter, 1, true);
            sel_.Cells().Merge();
        }
        table.Cell(1, 1).Select();
        sel_.Font().SetBold(true);
        sel_.SetText(tag_.Title);
        table.Rows(1).SetHeadingFormat(true);
        table.Cell(1, 2).Select();
        for (int c = 3; c <= n_; ++c) WriteCell(grid_[0][static_cast<size_t>(c)], false);
        for (size_t r = 1; r < grid_.size(); ++r) {
            // Cell 1 of the grid, the entity id, is skipped: it serves for matching and is not
            // shown.
            WriteCell(grid_[r][0], false);
            for (int c = 2; c <= n_; ++c) WriteCell(grid_[r][static_cast<size_t>(c)], true);
        }
        // Writing the last cell added an empty row; it must go before the borders below are set on
        // the last row.
        table.Rows(table.Rows().Count()).Delete();
        if (table.Rows(1).Borders(wordproc::wdBorderTop).LineStyle() == wordproc::wdLineStyleDouble) {
            table.Rows(1).Borders(wordproc::wdBorderBottom).SetLineStyle(wordproc::wdLineStyleDouble);
            table.Rows(table.Rows().Count()).Borders(wordproc::wdBorderBottom).SetLineStyle(wordproc::wdLineStyleDouble);
        }
        // The dates head their columns as the title heads the names.
        table.Rows(1).Select();
        sel_.Font().SetBold(true);
        if (made) LayOutDefaultTable(table);
        wordproc::Range after = table.Range();
        after.Collapse(wordproc::wdCollapseEnd);
        after.Select();
    }

    wordproc::Application& app_;
    wordproc::Selection& sel_;
    DetailsContext& ctx_;
    ParsedTag& tag_;
    int n_ = 7;
    QStringList items_;
    std::vector<std::vector<QString>> grid_;
};

}  // namespace

// Two columns hold name and range: 5 gives 7, and 30 is cut from 32 to 20. Zero or less gives
// under 3 and falls back to 7.
int TestTableColumns(int recordCount) {
    int value = recordCount == kAllRecords ? 5 : recordCount;
    int n = value + 2;
    if (n < 3) n = 7;
    if (n > 20) n = 20;
    return n;
}

QString RangeText(const QVariant& start, const QVariant& end) {
    return QLatin1Char('(') + (start.isNull() ? QString() : NumberText(start)) + QLatin1Char('-') +
           (end.isNull() ? QString() : NumberText(end)) + QLatin1Char(')');
}

void TableOfTests(wordproc::Application& app, DetailsContext& ctx, ParsedTag& tag) { TestTable(app, ctx, tag).Run(); }

}  // namespace qm
