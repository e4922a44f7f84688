#include "server/records/count_answer.h"

#include "platform/core/error.h"
#include "server/tags/number_text.h"

#include <QDate>
#include <QLocale>
#include <QStringList>
#include <cmath>

namespace qm {

namespace {

constexpr int kInteger = 3;
constexpr int kDouble = 5;
constexpr int kDateTime = 135;

const QString kCrLf = QStringLiteral("\r\n");

bool IsNumericType(int type) { return type == kInteger || type == kDouble; }

// The number a line starts with; lines of text output begin with their column separator.
double NumericValue(const QString& text) { return LeadingValue(QStringView(text).trimmed()); }

QString TrimSpaces(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ') ++b;
    while (e > b && text[e - 1] == u' ') --e;
    return text.mid(b, e - b);
}

// The field a column letter shows: "a" the first field after the source prefix, and so on.
QString ColumnField(const QString& fieldList, QChar letter) {
    QString list = fieldList;
    list.remove(QLatin1Char('('));
    list.remove(QLatin1Char(')'));
    const QStringList names = list.split(QLatin1Char('+'));
    const int index = letter.unicode() & 31;
    if (index >= names.size()) throw platform::Error(9, QStringLiteral("Subscript out of range"));
    return names[index];
}

// One line of a date and a value: the date as the records print it (dd/mm/yyyy, or "Mon yyyy"
// and "yyyy" for dates known to the month or year), then the value.
struct DatedValue {
    QDate date;
    double value = 0;
};
DatedValue SplitDatedLine(const QString& line) {
    const QString text = TrimSpaces(line);
    const int space = text.indexOf(QLatin1Char(' '));
    const QString head = space < 0 ? text : text.left(space);
    const QString rest = space < 0 ? QString() : text.mid(space + 1);
    DatedValue d;
    d.date = QDate::fromString(head, QStringLiteral("dd/MM/yyyy"));
    d.value = NumericValue(rest);
    if (d.date.isValid()) return d;
    const int second = rest.indexOf(QLatin1Char(' '));
    const QDate month = QLocale::c().toDate(head + QLatin1Char(' ') + rest.left(second < 0 ? rest.size() : second),
                                            QStringLiteral("MMM yyyy"));
    if (month.isValid()) return {month, NumericValue(second < 0 ? QString() : rest.mid(second + 1))};
    const QDate year = QDate::fromString(head, QStringLiteral("yyyy"));
    if (year.isValid()) return {year, d.value};
    throw platform::Error(13, QStringLiteral("Type mismatch: '") + head + QStringLiteral("' is not a date"));
}

QString NumberText(double value) { return PrintDouble(value); }

// One column: a flag, a reading or a single value.
QString OneColumnOneRecord(int shown, const QString& outputText, const QString& letters, const QString& fieldList,
                           const FieldTypeOf& fieldType) {
    if (outputText.right(6) == QLatin1String("smoker") || outputText.right(6) == QLatin1String("rinker")) {
        const QString word = TrimSpaces(outputText);
        return word == QLatin1String("smoker") || word == QLatin1String("drinker") ? QStringLiteral("-1")
                                                                                    : QStringLiteral("0");
    }
    const QString lower = letters.toLower();
    if (lower == QLatin1String("x0") || lower == QLatin1String("y0")) return NumberText(NumericValue(outputText));
    if (IsNumericType(fieldType(ColumnField(fieldList, letters[0])))) return NumberText(NumericValue(outputText));
    return QString::number(shown);
}

// One numeric column over several records: quantities of prescriptions add up, other values
// average over the records that have one.
QString OneColumnSeveralRecords(int shown, const QString& outputText, const QString& letters, const QString& fieldList,
                                const FieldTypeOf& fieldType) {
    if (!IsNumericType(fieldType(ColumnField(fieldList, letters[0])))) return QString::number(shown);
    double sum = 0;
    int counted = 0;
    for (const QString& line : outputText.split(kCrLf)) {
        const double v = NumericValue(line);
        sum += v;
        if (v != 0) ++counted;
    }
    if (fieldList.left(7) == QLatin1String("THERAPY")) return NumberText(sum);
    if (counted == 0) return QStringLiteral("0");
    return NumberText(sum / counted);
}

// A date and a value over several records: the rate per day over the period they cover, the
// earliest record's value left out (it opens the period).
QString DateAndValue(int shown, const QString& outputText, const QString& letters, const QString& fieldList,
                     const FieldTypeOf& fieldType) {
    if (fieldType(ColumnField(fieldList, letters[0])) != kDateTime ||
        !IsNumericType(fieldType(ColumnField(fieldList, letters[1]))))
        return QString::number(shown);
    const QStringList lines = outputText.split(kCrLf);
    double sum = 0;
    int counted = 0;
    std::vector<DatedValue> values;
    for (const QString& line : lines) {
        values.push_back(SplitDatedLine(line));
        sum += values.back().value;
        if (values.back().value != 0) ++counted;
    }
    const DatedValue& first = values.front();
    const DatedValue& last = values.back();
    sum -= first.date <= last.date ? first.value : last.value;
    if (counted <= 1) return QStringLiteral("0");
    const qint64 days = std::llabs(first.date.daysTo(last.date));
    if (days == 0) return QStringLiteral("0");
    QString text = FormatFixed(sum / static_cast<double>(days), 1);
    if (text.endsWith(QLatin1String(".0"))) text.chop(2);
    return text;
}

}  // namespace

QString CountAnswer(int shown, const QString& outputText, const QString& columnLetters, const QString& fieldList,
                    const FieldTypeOf& fieldType) {
    const int columns = static_cast<int>(columnLetters.size());
    if (columns == 2 && shown == 1) return OneColumnOneRecord(shown, outputText, columnLetters, fieldList, fieldType);
    if (columns == 2 && shown > 1) return OneColumnSeveralRecords(shown, outputText, columnLetters, fieldList, fieldType);
    if (columns == 3 && shown > 1) return DateAndValue(shown, outputText, columnLetters, fieldList, fieldType);
    if (columns == 3 && shown == 1) {
        const bool dateAndNumber = fieldType(ColumnField(fieldList, columnLetters[0])) == kDateTime &&
                                   IsNumericType(fieldType(ColumnField(fieldList, columnLetters[1])));
        return dateAndNumber ? QStringLiteral("0") : QString::number(shown);
    }
    return QString::number(shown);
}

}  // namespace qm
