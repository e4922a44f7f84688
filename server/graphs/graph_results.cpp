// GraphResults: what a graph Quillmark plots. Items are looked up as tests or clinical data
// areas; the rest are filters (over, under, read), target lines and the axis caption. Tests are
// queried as the table of tests queries them, oldest first; a clinical area through its output
// format's numeric fields.
#include "server/graphs/graphs.h"

#include "server/common/query.h"
#include "server/document/move_to_colour.h"
#include "server/records/entity_lookup.h"
#include "server/records/field_list.h"
#include "server/records/show_this_record.h"
#include "server/tags/number_text.h"
#include "server/tags/special_names.h"

#include <QRegularExpression>
#include <cmath>

namespace qm {

namespace {

const QString kLabel = QStringLiteral("GraphResults");

// The results query of the table of tests, oldest first.
const QString kTestsQuery = QStringLiteral(
    "select test.*, entity.name, format.mnemonic  from test "
    "left join format on test.auditflag=format.auditflag and test.entity_ty = format.format_ty "
    "left join entity on entity.auditflag=format.auditflag and test.entity_ty=entity.entity_id "
    "where test.auditflag=1 and master_id=@@@@ and (@@) and format.category='"
    "FMT001"
    "'"
    "order by eventdate asc, entity_ty asc");

// Each call builds a fresh command on the host connection, so no query text carries over from the
// one before.
ado::RecordsetPtr Run(RecordsContext& ctx, const QString& sql) {
    ado::Command command;
    command.SetActiveConnection(ctx.details.HostConnection);
    command.SetCommandText(sql);
    return command.Execute();
}

// A number from Quillmark text as SQL: its canonical decimal form, or nothing when the text is
// not a number, so that no other text reaches the query.
QString SqlNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return {};
    return PrintDouble(v);
}

// The area's name follows "from" unquoted, where a literal cannot stand, so it must look like a
// plain identifier: "weight" passes, "blood pressure" and an empty text do not.
bool IsTableName(const QString& text) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.match(text).hasMatch();
}

void NothingToPlot(RecordsContext& ctx, const QString& title) {
    ReplaceSelectionText(ctx.app, title + QStringLiteral(" - no results to graph"));
}

// The period bound of the Quillmark: from above for the oldest results, else from below.
QString PeriodCondition(const QString& sortWord, const QDate& untilDate, const QDate& sinceDate) {
    const QString word = sortWord.toLower();
    // Any part of "first" asks for the oldest results, so "fi" counts and "last" does not. The
    // empty word is ruled out first because every string contains it.
    const bool oldest = !word.isEmpty() && QStringLiteral("first").contains(word);
    if (oldest && untilDate.isValid())
        return QStringLiteral(" and eventdate <= '") + untilDate.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char('\'');
    if (!oldest && sinceDate.isValid())
        return QStringLiteral(" and eventdate >= '") + sinceDate.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char('\'');
    // Reached when the date that the order word calls for is not valid: "first" without an until
    // date gives no bound, even if a since date was passed.
    return {};
}

}  // namespace

void GraphResults(RecordsContext& ctx, QString& Title, QStringList& IncludeCodes, const QString& SortWord,
                  const QDate& UntilDate, const QDate& SinceDate) {
    // Splitting an empty text yields one empty item rather than an empty list, so both forms are
    // tested.
    if (IncludeCodes.isEmpty() || IncludeCodes.first().isEmpty()) return;
    ErrorReporter& reporter = ctx.Reporter();

    // The axis caption: the last MESSAGE=... item after the first, taken out of the list.
    QString caption;
    // The index stays put after a removal because the next item has moved into its place. Starting
    // at 1 keeps the first item out of the search.
    for (int i = 1; i < IncludeCodes.size();) {
        const QString& item = IncludeCodes[i];
        const int n = AbbreviationLength(item, QStringLiteral("MESSAGE"));
        // The abbreviation must run right up to the equals sign: in "mes=Low" both positions are 3
        // and the caption is "Low". Without n > 0, an item such as "=Low" would match at 0.
        if (n > 0 && item.indexOf(QLatin1Char('=')) == n) {
            caption = SpaceCapitals(item.mid(n + 1));
            IncludeCodes.removeAt(i);
        } else {
            ++i;
        }
    }

    QString testsQuery = kTestsQuery;
    // The patient number goes in before the condition does, so a "@@@@" typed in an item's text is
    // not replaced by it later.
    testsQuery.replace(QStringLiteral("@@@@"), QString::number(ctx.details.PatId));

    // Sized after the caption has been taken out, so that row i + 1 still matches item i of the
    // list the chart builder works from.
    SeriesGrid grid(static_cast<size_t>(IncludeCodes.size()) + 1);
    QString entities, valueFilter, readFilter;
    bool clinical = false;
    // A clinical first item ends the loop at once. The items after it stay as typed, for the score
    // filter below and for GraphClinicalResults, and are not looked up as tests.
    for (int i = 0; i < IncludeCodes.size() && !clinical; ++i) {
        const QString item = IncludeCodes[i];
        auto& row = grid[static_cast<size_t>(i) + 1];
        ado::RecordsetPtr found;
        RunStep(reporter, kLabel, [&] {
            QString sql;
            // An item that starts with a non-zero number is looked up by entity id; otherwise its
            // first ten characters are matched as the start of a mnemonic, and the first match in
            // mnemonic order is used.
            const double leading = LeadingValue(item);
            if (leading != 0) {
                sql = QStringLiteral("select mnemonic, name, entity_id, dbf from entity where auditflag=1 and entity_id=") +
                      PrintDouble(leading);
            } else {
                sql = QStringLiteral("select mnemonic, name, entity_id, dbf from entity ") +
                      QStringLiteral("where auditflag=1 and mnemonic like ") + SqlLiteral(item.left(10).toUpper() + QLatin1Char('%')) +
                      QStringLiteral(" and (dbf='CLINICAL.DBF' or dbf='TEST.DBF') order by mnemonic");
            }
            ctx.ShowSql(QStringLiteral("GraphResults: ") + sql);
            found = Run(ctx, sql);
        });
        if (HasRows(found)) {
            // Only the first item can turn the graph into a clinical one; a later match joins the
            // tests' condition whatever its dbf is.
            if (i == 0 && found->Fields(QStringLiteral("dbf")).Value().toString().compare(QLatin1String("CLINICAL.DBF"), Qt::CaseInsensitive) == 0)
                clinical = true;
            const QString id = found->Fields(QStringLiteral("entity_id")).Value().toString();
            row = {found->Fields(QStringLiteral("name")).Value().toString(), id};
            // The full mnemonic replaces what was typed, "hb" becoming "HB". The clinical path
            // depends on it, both to find the output format and to name the table.
            IncludeCodes[i] = found->Fields(QStringLiteral("mnemonic")).Value().toString();
            // The bracket opened here stays open while more tests are joined with "or"; it is
            // closed when the condition is put together.
            entities += (entities.isEmpty() ? QStringLiteral("(test.entity_ty=") : QStringLiteral(" or test.entity_ty=")) + id;
            continue;
        }
        // Filter words are tried after the lookup has failed, so an entity whose mnemonic starts
        // with the item's text wins over a filter.
        if (const int n = AbbreviationLength(item, QStringLiteral("over")); n > 0) {
            // Limits are joined with "and" and apply to all the tests of the graph: "over127" adds
            // " and num_result > 127". If the rest is not a number no limit is added, but the item
            // keeps its row.
            if (const QString number = SqlNumber(item.mid(n)); !number.isEmpty()) valueFilter += QStringLiteral(" and num_result > ") + number;
            row[0] = item;
        } else if (const int u = AbbreviationLength(item, QStringLiteral("under")); u > 0) {
            if (const QString number = SqlNumber(item.mid(u)); !number.isEmpty()) valueFilter += QStringLiteral(" and num_result < ") + number;
            row[0] = item;
        } else if (AbbreviationLength(item, QStringLiteral("read")) > 0) {
            const int eq = item.indexOf(QLatin1Char('='));
            // "read=" has no code to look for. Going on would add the pattern '%', which matches
            // any code and would undo the other read filters.
            if (eq >= 0 && eq == item.size() - 1) continue;
            row[0] = item;
            const QString code = eq >= 0 ? item.mid(eq + 1) : item;
            // Several codes are alternatives, so they are joined with "or": "read=42" gives "
            // read_code like '42%'".
            readFilter += (readFilter.isEmpty() ? QStringLiteral(" read_code like ") : QStringLiteral(" or read_code like ")) +
                          SqlLiteral(code + QLatin1Char('%'));
        } else {
            // Neither an entity nor a filter word, so the item is marked as a line of its own,
            // such as "Target140".
            row = {item, kNotFound};
        }
    }

    // With no known entity there is nothing to query, and the selection stays as it is. A clinical
    // first item passes, since its id was added too.
    if (entities.isEmpty()) return;

    const QString period = PeriodCondition(SortWord, UntilDate, SinceDate);
    QString condition = entities + QStringLiteral(") ") + valueFilter + QStringLiteral("  and num_result is not NULL");
    // The brackets hold the alternatives together; "and" binds tighter than "or", so without them
    // a second code would escape the other conditions.
    if (!readFilter.isEmpty()) condition += QStringLiteral(" and (") + readFilter + QLatin1Char(')');
    condition += period;
    // The placeholder's own brackets are replaced with it; the condition brings those it needs.
    testsQuery.replace(QStringLiteral("(@@)"), condition);

    ado::RecordsetPtr results;
    RunStep(reporter, kLabel, [&] {
        ctx.ShowSql(QStringLiteral("GraphResults: retrieving results:-") + testsQuery);
        results = Run(ctx, testsQuery);
    });
    // For a clinical area the rows of this query are ignored; its values are read from its own
    // table below.
    if (HasRows(results) && !clinical) {
        GraphTestResults(ctx, *results, Title, grid, caption);
        return;
    }

    // A clinical area, or tests without results: the area's output format says what to plot.
    ado::RecordsetPtr check;
    RunStep(reporter, kLabel, [&] {
        const QString sql =
            QStringLiteral("select format_str, entity.name, entity.dbf from format ") +
            QStringLiteral("left join entity on entity.auditflag=format.auditflag and entity.mnemonic = format.mnemonic ") +
            QStringLiteral("where format.mnemonic = ") + SqlLiteral(IncludeCodes.first().toUpper()) +
            QStringLiteral(" and format.auditflag=1 and category ='") + QStringLiteral("FMT001") + QStringLiteral("' ") +
            QStringLiteral("order by format.mnemonic");
        ctx.ShowSql(QStringLiteral("GraphResults: Clinical Check:- ") + sql);
        check = Run(ctx, sql);
    });
    if (!HasRows(check)) {
        NothingToPlot(ctx, Title);
        return;
    }

    // Declared outside the step because they are used after it: firstToken is filled by
    // FieldListToColumns and handed on to the chart builder.
    QString query, firstToken;
    RunStep(reporter, kLabel, [&] {
        const QString formatText = check->Fields(QStringLiteral("format_str")).Value().toString();
        const QString dbf = check->Fields(QStringLiteral("dbf")).Value().toString();
        const QString name = check->Fields(QStringLiteral("name")).Value().toString();
        // The field list is converted for the dbf name without its extension: "CLINICAL.DBF" gives
        // "CLINICAL".
        const QString fieldList = ConvertFieldList(formatText, dbf.section(QLatin1Char('.'), 0, 0), false, false);
        const QString columns = FieldListToColumns(fieldList, firstToken);
        // The area's name stands in when the caller gave no title, and reaches the caller through
        // the reference.
        if (Title.isEmpty()) Title = name;
        const QString area = IncludeCodes.first();
        // The area's mnemonic names its table; anything else cannot be read as one.
        if (!IsTableName(area))
            throw platform::Error(platform::kGeneralFailure, QStringLiteral("'%1' is not a data area").arg(area));
        query = QStringLiteral("select ") + columns.toLower() + QStringLiteral(" from ") + area.toLower() +
                QStringLiteral(" where auditflag=1 and master_id = ") + QString::number(ctx.details.PatId) +
                QStringLiteral(" @@ order by eventdate asc");
        QString extra;
        // For scores the second item is not a line to draw but the start of a Read code that picks
        // the score.
        if (area.toLower() == QLatin1String("score") && IncludeCodes.size() > 1) {
            extra = QStringLiteral("and read_code like ") + SqlLiteral(IncludeCodes[1] + QLatin1Char('%'));
            if (Title == name) {
                // The code is filled with dots to five characters and "00" is added to get the
                // full key of its term: "38DT" becomes "38DT.00".
                QString code = IncludeCodes[1];
                while (code.size() < 5) code += QLatin1Char('.');
                Title = ReadTermFromCode(ctx, code + QStringLiteral("00"));
            }
            // Removed once used, so that the chart builder does not take the code for an extra
            // line.
            IncludeCodes.removeAt(1);
        }
        extra += period;
        query.replace(QStringLiteral("@@"), extra);
    });
    // The query is still empty if the step above stopped before building it, for instance at an
    // area that is not a table name.
    if (query.isEmpty()) return;

    ado::RecordsetPtr records;
    RunStep(reporter, kLabel, [&] {
        ctx.ShowSql(QStringLiteral("GraphResults: ") + query);
        records = Run(ctx, query);
    });
    if (HasRows(records))
        GraphClinicalResults(ctx, *records, Title, firstToken, IncludeCodes, caption);
    else
        NothingToPlot(ctx, Title);
}

}  // namespace qm
