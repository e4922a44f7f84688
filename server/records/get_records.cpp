/*
 * Builds one select statement from a parsed tag and runs it on the host connection. RecordsQuery
 * joins the pieces: the sort word decides both the date window and the order, and the area's file
 * or entity name decides the extra columns and the kind of code filter. The pieces are joined
 * without separators, so conditions bring their own leading " and" and may be empty. GetRecords
 * then hands the open recordset to its caller, placed on the first row that may be shown.
 */
#include "server/records/get_records.h"

namespace qm {

namespace {

QString Literal(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString DateLiteral(const QDate& date) { return QLatin1Char('\'') + date.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char('\''); }

// A date that is not valid gives no condition, which leaves that side of the window open.
QString DateCondition(const char* op, const QDate& date) {
    if (!date.isValid()) return {};
    return QStringLiteral(" and eventdate") + QLatin1String(op) + DateLiteral(date);
}

// Looks at the first item only, so a list holding one empty string counts as having no items.
bool HasItems(const QStringList& codes) { return !codes.isEmpty() && !codes.first().isEmpty(); }

// The first day of `month` of `year`, months outside 1-12 rolling into the next or last year.
QDate FirstOfMonth(int year, int month) {
    // OrderAndWindow passes values from -2 (in January) to 13 (in December): -2 of 2024 becomes
    // October 2023, 13 of 2024 becomes January 2025.
    while (month > 12) { month -= 12; ++year; }
    while (month < 1) { month += 12; --year; }
    return QDate(year, month, 1);
}

// Both parts begin with a space and are appended as they are; `window` is empty when no date
// limits the rows.
struct Order {
    QString orderPart;
    QString window;
};

// The abbreviations are listed one by one because they overlap: "l" means last and "lo" low, "m"
// means max and "mi" min. An unknown or empty word falls through to newest first with rows
// strictly after SinceDate, whereas "last", "low" and "high" include that day. "first" is limited
// by UntilDate instead.
Order OrderAndWindow(const ParsedTag& tag, const QDate& today) {
    static const QStringList kFirst{"first", "firs", "fir", "fi", "f"};
    static const QStringList kLast{"last", "las", "la", "l"};
    static const QStringList kLow{"low", "lo", "min", "mi"};
    static const QStringList kHigh{"high", "hig", "hi", "h", "max", "ma", "m"};
    static const QStringList kBnf{"bnf", "bn", "b"};
    const QString word = tag.SortWord.toLower();
    const QString newestFirst = QStringLiteral(" order by eventdate desc");
    // Only this file is sorted by num_result; for other areas "low" and "high" fall back to newest
    // first.
    const bool test = tag.DbfName == QLatin1String("TEST.DBF");
    if (kFirst.contains(word)) return {QStringLiteral(" order by eventdate asc"), DateCondition("<=", tag.UntilDate)};
    if (kLast.contains(word)) return {newestFirst, DateCondition(">=", tag.SinceDate)};
    if (kLow.contains(word))
        return {test ? QStringLiteral(" order by num_result asc") : newestFirst, DateCondition(">=", tag.SinceDate)};
    if (kHigh.contains(word))
        return {test ? QStringLiteral(" order by num_result desc") : newestFirst, DateCondition(">=", tag.SinceDate)};
    if (kBnf.contains(word))
        return {tag.DbfName == QLatin1String("REPEAT.DBF") ? QStringLiteral(" order by bnf_code") : newestFirst, {}};
    if (word == QLatin1String("q")) {
        const int y = today.year();
        const int m = today.month();
        // In May m % 3 is 2, so the window runs from 1 January up to but not including 1 April. In
        // March m % 3 is 0 and the window is the same, so the last month of a quarter selects its
        // own quarter and the other two months the one before.
        const QDate end = FirstOfMonth(y, m - (m % 3) + 1);
        const QDate start = FirstOfMonth(y, m - (m % 3) - 2);
        return {newestFirst, DateCondition("<", end) + DateCondition(">=", start)};
    }
    return {newestFirst, DateCondition(">", tag.SinceDate)};
}

// The aliases bp_reading, issue_seq and lab_range are the derived columns that ConvertFieldList
// writes into a field list when `hostRewrites` is set; renaming one here means renaming it there.
QString SelectPart(const ParsedTag& tag) {
    if (tag.EntityName == QLatin1String("bp"))
        return QStringLiteral("Select *, dbo.CONCATSPACE(systolic,'/',diastolic) as bp_reading  from bp ");
    if (tag.EntityName == QLatin1String("repeats"))
        return QStringLiteral("Select *, dbo.CONCATSPACE(num_issues,'/',max_issues) as issue_seq from repeats ");
    if (tag.DbfName == QLatin1String("TEST.DBF"))
        return QStringLiteral("Select *, dbo.CONCATSPACE('(',start_rnge,'-',end_rnge,')') as lab_range  from ") +
               tag.EntityName;
    return QStringLiteral("Select *  from ") + tag.EntityName;
}

// A range item "low:high" or a prefix item.
bool SplitRange(const QString& item, QString& low, QString& high) {
    // Splits at the first colon; a later one stays in `high`.
    const int colon = item.indexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    low = item.left(colon);
    high = item.mid(colon + 1);
    return true;
}

// For the items "H33" and "C10:C12" the include part is " and (read_code like 'H33%' or
// (read_code>='C10' and read_code<='C12'))". The range compares text, so a longer code such as
// "C12z" sorts after "C12" and falls outside it. The literals and the column go through a single
// arg() call, which does not expand a "%1" inside an inserted value; chained calls would.
QString ClinicalCodeFilter(const ParsedTag& tag) {
    const QString column = tag.UseReadCode2 ? QStringLiteral("read_code2") : QStringLiteral("read_code");
    QString out;
    if (tag.DbfName == QLatin1String("CLINICAL.DBF") && tag.NoThirdParty) out += QStringLiteral(" and category<> 'SED006'");
    if (HasItems(tag.IncludeCodes)) {
        QStringList parts;
        for (const QString& item : tag.IncludeCodes) {
            QString low, high;
            if (SplitRange(item, low, high))
                parts << QStringLiteral("(%1>=%2 and %1<=%3)").arg(column, Literal(low), Literal(high));
            else
                parts << QStringLiteral("%1 like %2").arg(column, Literal(item + QLatin1Char('%')));
        }
        out += QStringLiteral(" and (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    if (HasItems(tag.ExcludeCodes)) {
        // Exclusions are joined by " and " because a row has to miss every item; with " or " a row
        // matching one item would pass by missing another.
        QStringList parts;
        for (const QString& item : tag.ExcludeCodes) {
            QString low, high;
            if (SplitRange(item, low, high))
                parts << QStringLiteral("not (%1>=%2 and %1<=%3)").arg(column, Literal(low), Literal(high));
            else
                parts << QStringLiteral("%1 not like %2").arg(column, Literal(item + QLatin1Char('%')));
        }
        out += QStringLiteral(" and (") + parts.join(QStringLiteral(" and ")) + QLatin1Char(')');
    }
    return out;
}

// Items are put in upper case and match as prefixes. There are no ranges here: a colon is just
// part of the text.
QString ImmsFilter(const ParsedTag& tag) {
    QString out;
    if (HasItems(tag.IncludeCodes)) {
        QStringList parts;
        for (const QString& item : tag.IncludeCodes) parts << QStringLiteral("immstype like ") + Literal(item.toUpper() + QLatin1Char('%'));
        out += QStringLiteral(" and (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    if (HasItems(tag.ExcludeCodes)) {
        QStringList parts;
        for (const QString& item : tag.ExcludeCodes) parts << QStringLiteral("immstype not like ") + Literal(item.toUpper() + QLatin1Char('%'));
        out += QStringLiteral(" and (") + parts.join(QStringLiteral(" and ")) + QLatin1Char(')');
    }
    return out;
}

// "7" -> "007"; an item that is not a number as written.
QString AtLeastThreeDigits(const QString& item) {
    bool ok = false;
    const long long n = item.trimmed().toLongLong(&ok);
    if (!ok) return item;
    // The sign is written apart from the padded digits, so -7 becomes "-007"; longer numbers such
    // as 1234 are not cut.
    return n < 0 ? QStringLiteral("-%1").arg(-n, 3, 10, QLatin1Char('0')) : QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// Item "7" becomes 'MMT007' for attachments and 'LET007' otherwise. No "%" is added, so a numeric
// item matches that one type and not those beginning with it. The result is never empty, as the
// file name condition is added even without items.
QString LettersFilter(const ParsedTag& tag) {
    const bool attachments = tag.EntityName == QLatin1String("attachment");
    const QString column = attachments ? QStringLiteral("mediatype") : QStringLiteral("lettertype");
    const QString prefix = attachments ? QStringLiteral("MMT") : QStringLiteral("LET");
    QString out;
    if (HasItems(tag.IncludeCodes)) {
        QStringList parts;
        for (const QString& item : tag.IncludeCodes) parts << column + QStringLiteral(" like ") + Literal(prefix + AtLeastThreeDigits(item));
        out += QStringLiteral(" and (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    if (HasItems(tag.ExcludeCodes)) {
        QStringList parts;
        for (const QString& item : tag.ExcludeCodes) parts << column + QStringLiteral(" not like ") + Literal(prefix + AtLeastThreeDigits(item));
        out += QStringLiteral(" and (") + parts.join(QStringLiteral(" and ")) + QLatin1Char(')');
    }
    // Stored files with the extension ".xxx" are never listed.
    out += QStringLiteral(" and LOWER(filename) not like '%.xxx' ");
    return out;
}

// The leading number of an item ("10b" -> 10, "x" -> 0) as "COTnnn".
QString CategoryCode(const QString& item) {
    const QString t = item.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) ++i;
    while (i < t.size() && t[i].isDigit()) ++i;
    // Text without leading digits, or a number too large for the type, converts to 0 and gives
    // "COT000". The code consists of "COT", perhaps a minus, and digits, which is why
    // ConsultCategoryFilter can quote it without Literal.
    const long long n = t.left(i).toLongLong();
    return QStringLiteral("COT") + AtLeastThreeDigits(QString::number(n));
}

// File names are compared in upper case and entity names in lower case, exactly as written here.
// For an area of a file not named here the tag's codes have no effect.
QString CodeFilter(const ParsedTag& tag) {
    static const QStringList kClinicalGroup{"CLINICAL.DBF", "TEST.DBF", "THERAPY.DBF", "REPEAT.DBF", "RECALL.DBF", "REFER.DBF"};
    if (kClinicalGroup.contains(tag.DbfName) || tag.EntityName == QLatin1String("clin_srch")) return ClinicalCodeFilter(tag);
    if (tag.DbfName == QLatin1String("CONSULT.DBF")) {
        // Without this test the " and " below would be left with no condition after it.
        if (!HasItems(tag.IncludeCodes) && !HasItems(tag.ExcludeCodes)) return {};
        return QStringLiteral(" and ") + ConsultCategoryFilter(tag.IncludeCodes, tag.ExcludeCodes);
    }
    if (tag.DbfName == QLatin1String("IMMS.DBF")) return ImmsFilter(tag);
    if (tag.DbfName == QLatin1String("LETTERS.DBF")) return LettersFilter(tag);
    return {};
}

}  // namespace

// Include "9" and "10b" with exclude "3" gives " (consult.category='COT009' or
// consult.category='COT010') and (consult.category<>'COT003')". There is no leading " and", so
// each caller writes its own.
QString ConsultCategoryFilter(const QStringList& includeCodes, const QStringList& excludeCodes) {
    QString out;
    if (HasItems(includeCodes)) {
        QStringList parts;
        for (const QString& item : includeCodes) parts << QStringLiteral("consult.category='") + CategoryCode(item) + QLatin1Char('\'');
        out = QStringLiteral(" (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    if (!HasItems(excludeCodes)) return out;
    if (!out.isEmpty()) out += QStringLiteral(" and");
    QStringList parts;
    for (const QString& item : excludeCodes) parts << QStringLiteral("consult.category<>'") + CategoryCode(item) + QLatin1Char('\'');
    out += QStringLiteral(" (") + parts.join(QStringLiteral(" and ")) + QLatin1Char(')');
    return out;
}

QString RecordsQuery(const ParsedTag& tag, std::int32_t patId, const QDate& today) {
    const Order order = OrderAndWindow(tag, today);
    // These two fixed conditions come first so that everything after them can start with " and";
    // ExtraWhere has to follow the same form.
    QString where = QStringLiteral(" where auditflag=1 and master_id=") + QString::number(patId);
    where += tag.ExtraWhere;
    where += order.window;
    where += CodeFilter(tag);
    return SelectPart(tag) + where + order.orderPart;
}

bool IsExcludedConsultation(const QString& excludedConsultations, const QString& id) {
    // The stars on both sides keep "12" from matching "*123*", so the list needs a star before its
    // first id and after its last.
    return excludedConsultations.contains(QLatin1Char('*') + id + QLatin1Char('*'));
}

bool GetRecords(RecordsContext& ctx, const ParsedTag& tag, ado::RecordsetPtr& recordset) {
    const QString label = QStringLiteral("GetRecords");
    ado::Command command;
    bool result = false;
    RunStep(ctx.Reporter(), label, [&] {
        command.SetActiveConnection(ctx.details.HostConnection);
        command.SetCommandText(RecordsQuery(tag, ctx.details.PatId, ctx.details.clock.Today()));
        // Shown before the query runs, so the text is already out if Execute fails.
        ctx.ShowSql(QStringLiteral("GetRecords: ") + command.CommandText());
    });
    RunStep(ctx.Reporter(), label, [&] { recordset = command.Execute(); });
    ctx.ShowStatus(tag.EntityName + QStringLiteral(": ") + tag.Title + QStringLiteral(" Retrieved"));
    RunStep(ctx.Reporter(), label, [&] {
        if (!HasRows(recordset)) return;
        // Without the third-party restriction no row is inspected and consult_id is not read.
        if (!tag.NoThirdParty) {
            result = true;
            return;
        }
        // Stops on the first permitted row and checks none behind it, so the caller must go on
        // from the current row and test later ones itself. If all rows are excluded the recordset
        // ends at Eof and the result is false.
        for (; !recordset->Eof(); recordset->MoveNext()) {
            const QString id = recordset->Fields(QStringLiteral("consult_id")).Value().toString();
            if (!IsExcludedConsultation(ctx.ExcludedConsultations, id)) {
                result = true;
                return;
            }
        }
    });
    return result;
}

}  // namespace qm
