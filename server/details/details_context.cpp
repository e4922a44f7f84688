/*
 * Turns host values into the text the details keep, and runs the host queries that supply them.
 * NullToText hands dates to DateText, so both give the same dd/mm/yyyy form, while ProperCase,
 * FormatDigits and AddAddressLine work on plain text. RunQuery is the shared way to the host and
 * shows each query before running it.
 */
#include "server/details/details_context.h"

#include <QDate>
#include <QDateTime>

namespace qm {

QString ProperCase(const QString& text) {
    QString out = text;
    bool startOfWord = true;
    for (QChar& c : out) {
        // Only white space and the null character end a word, so "smith-jones" becomes
        // "Smith-jones".
        if (c.isSpace() || c == QChar(0)) {
            startOfWord = true;
            continue;
        }
        c = startOfWord ? c.toUpper() : c.toLower();
        startOfWord = false;
    }
    return out;
}

QString NullToText(const QVariant& value, const QString& defaultText) {
    if (!value.isValid() || value.isNull()) return defaultText;
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime) return DateText(value);
    return value.toString();
}

QString DateText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        // A time of exactly midnight is taken as a date without a time and left out of the text.
        if (t.time() == QTime(0, 0)) return t.date().toString(QStringLiteral("dd/MM/yyyy"));
        return t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case QMetaType::QString: {
        // Dates the host stores as ISO text read as dates.
        const QString s = value.toString();
        // Only ten-character text shaped like 2024-05-01 is tried as a date; something like
        // 2024-13-45 fails to parse and comes back unchanged.
        if (s.size() == 10 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-')) {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (d.isValid()) return d.toString(QStringLiteral("dd/MM/yyyy"));
        }
        return s;
    }
    default:
        return value.toString();
    }
}

QString FormatDigits(const QString& text, const QString& mask) {
    if (text.isEmpty()) return text;
    for (QChar c : text)
        if (!c.isDigit()) return text;
    QString out;
    // Digits are used from the last one leftwards as the mask is walked from its right end; next
    // is the digit to place, -1 when none are left.
    int next = text.size() - 1;
    int leftmostPlaceholder = -1;
    for (int i = mask.size() - 1; i >= 0; --i) {
        const QChar m = mask[i];
        if (m == QLatin1Char('0') || m == QLatin1Char('#')) {
            leftmostPlaceholder = i;
            if (next >= 0) out.prepend(text[next--]);
            else if (m == QLatin1Char('0')) out.prepend(QLatin1Char('0'));
        } else {
            // A literal left of every remaining digit and placeholder still shows.
            out.prepend(m);
        }
    }
    // Digits the mask has no room for go in front, as a number format shows them.
    if (next >= 0 && leftmostPlaceholder >= 0) {
        // Digits are left over only when every placeholder took one, so positions in out and mask
        // still agree. "123" in "(00)" first gives "(23)", and the "1" goes in at index 1 to make
        // "(123)".
        const int literalsBefore = leftmostPlaceholder;
        out.insert(literalsBefore, text.left(next + 1));
    }
    return out;
}

ado::RecordsetPtr RunQuery(DetailsContext& ctx, const QString& sql, const QString& sqlPrefix) {
    // The prefix appears only in the window; the host gets sql alone.
    ctx.windows.ShowSql(sqlPrefix + sql);
    ado::Command command;
    command.SetActiveConnection(ctx.HostConnection);
    command.SetCommandText(sql);
    return command.Execute();
}

void AddAddressLine(QString& address, const QString& line, bool breakBefore) {
    if (line.trimmed().isEmpty()) return;
    if (!breakBefore) address += line + kLineBreak;
    else address += (address.isEmpty() ? QString() : kLineBreak) + line;
}

}  // namespace qm
