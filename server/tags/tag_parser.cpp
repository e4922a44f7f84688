/*
 * Reads one Quillmark from left to right by position (name, code list, sort word, interval), then
 * finds the masks, column letters and title by searching the whole text for their marker
 * characters. GetEntityETC drives the helpers and writes into the ParsedTag. Faults are thrown by
 * Fail inside a RunStep, so one bad part is reported and the parts after it are still read. The
 * column defaults come last because they depend on what the earlier steps left in the mask and
 * letters.
 */
#include "server/tags/tag_parser.h"

#include "platform/core/error.h"
#include "server/tags/number_text.h"

#include <QRegularExpression>
#include <cmath>

namespace qm {

namespace {

const QString kLabel = QStringLiteral("GetEntityETC");

bool IsNameChar(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}
bool IsColumnLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsColumnOption(QChar c) { return (c >= u'0' && c <= u'9') || c == u'!'; }
bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString TrimSpaces(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ') ++b;
    while (e > b && s[e - 1] == u' ') --e;
    return s.mid(b, e - b);
}

[[noreturn]] void Fail(const QString& description) {
    throw platform::Error(platform::kGeneralFailure, description);
}

// The date range the host and the word processor share.
bool InDateRange(const QDate& d) { return d.isValid() && d.year() >= 100 && d.year() <= 9999; }

QDate MoveDate(const QDate& from, QChar unit, double count, const QString& part) {
    const auto outside = [&] {
        Fail(QStringLiteral("The interval '%1' moves the date %2 outside the years 100 to 9999")
                 .arg(part, from.toString(QStringLiteral("dd/MM/yyyy"))));
    };
    // The bound must come before the cast, since converting a double outside the int range is
    // undefined. An infinity read from a very long number is stopped here too.
    if (std::fabs(count) > 1e7) outside();
    const int n = static_cast<int>(count);
    QDate moved;
    switch (unit.toLower().unicode()) {
    case u'w': moved = from.addDays(static_cast<qint64>(n) * 7); break;
    case u'm': moved = from.addMonths(n); break;
    default: moved = from.addYears(n); break;
    }
    if (!InDateRange(moved)) outside();
    return moved;
}

int MonthFromName(const QString& name) {
    static const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                          "july",    "august",   "september", "october", "november", "december"};
    const QString lower = name.toLower();
    // Three letters are the fewest that tell all the months apart: "ma" would fit March and May,
    // "ju" June and July.
    if (lower.size() < 3) return 0;
    for (int m = 0; m < 12; ++m)
        if (QString::fromLatin1(kMonths[m]).startsWith(lower)) return m + 1;
    return 0;
}

int FullYear(const QString& digits) {
    int y = digits.toInt();
    // Two-digit years pivot at 30: "29" becomes 2029 and "30" becomes 1930. Four-digit years pass
    // through unchanged.
    if (digits.size() == 2) y += y < 30 ? 2000 : 1900;
    return y;
}

}  // namespace

QString LeadingIdentifier(const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && IsNameChar(text[n])) ++n;
    return text.left(n);
}

QDate ReadIntervalDate(const QString& part) {
    // The back-reference \2 makes both separators the same, so "1/4/2015" matches and "1/4-2015"
    // does not.
    static const QRegularExpression dmy(QStringLiteral("^(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{2}|\\d{4})$"));
    static const QRegularExpression ymd(QStringLiteral("^(\\d{4})([/.-])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression named(
        QStringLiteral("^(\\d{1,2})([ /-])([A-Za-z]{3,9})\\2(\\d{2}|\\d{4})$"));
    QDate d;
    if (auto m = dmy.match(part); m.hasMatch()) {
        d = QDate(FullYear(m.captured(4)), m.captured(3).toInt(), m.captured(1).toInt());
    } else if (auto m2 = ymd.match(part); m2.hasMatch()) {
        d = QDate(m2.captured(1).toInt(), m2.captured(3).toInt(), m2.captured(4).toInt());
    } else if (auto m3 = named.match(part); m3.hasMatch()) {
        if (int month = MonthFromName(m3.captured(3)))
            d = QDate(FullYear(m3.captured(4)), month, m3.captured(1).toInt());
    }
    // A text of the right shape but with an impossible day or month, such as 31/02/2015, also
    // comes back as a null date.
    return InDateRange(d) ? d : QDate();
}

// The last element of each list is an open slot for the next item, so both lists must arrive with
// at least one element. "(G30.,-G311.)" first fills the include slot and opens another, giving
// {"G30.", ""}. The final item then goes to the exclude slot and the unused include slot is
// dropped.
void ParseCodeList(const QString& bracketed, QStringList& includeCodes, QStringList& excludeCodes) {
    if (bracketed.isEmpty()) return;
    QString text = bracketed;
    text.remove(u'(');
    text.remove(u')');
    for (qsizetype comma = text.indexOf(u','); comma >= 0; comma = text.indexOf(u',')) {
        QString item = text.left(comma);
        const bool exclude = item.startsWith(u'-');
        if (exclude) item.remove(0, 1);
        QStringList& codes = exclude ? excludeCodes : includeCodes;
        codes.last() = TrimSpaces(item);
        codes.append(QString());
        text.remove(0, comma + 1);
    }
    if (text.startsWith(u'-')) {
        excludeCodes.last() = text.mid(1);
        // The spare slot goes only when an item stands before it, which leaves a list without
        // items at its single empty element.
        if (includeCodes.size() > 1) includeCodes.removeLast();
    } else {
        includeCodes.last() = TrimSpaces(text);
        if (excludeCodes.size() > 1) excludeCodes.removeLast();
    }
}

void ParseRecordsInterval(const QString& bracketed, std::int16_t& recordCount, QDate& untilDate,
                          QDate& sinceDate, bool& tableOutput, const TagParseContext& context,
                          const QString& tagText) {
    if (bracketed.size() < 2) return;
    QString text = bracketed.mid(1, bracketed.size() - 2);
    // The table flag has to come off before the split, or "5yt" would not be seen as an interval
    // ending in "y".
    if (text.endsWith(u't') || text.endsWith(u'T')) {
        tableOutput = true;
        text.chop(1);
    }
    const QString where = tagText.isEmpty() ? QString() : QStringLiteral(" in '%1'").arg(tagText);
    const QStringList parts = text.isEmpty() ? QStringList() : text.split(u':');
    for (const QString& part : parts) {
        const QChar last = part.isEmpty() ? QChar() : part.back().toLower();
        // An interval sets two limits: "5y" puts sinceDate five years before today and untilDate
        // at the patient's fifth birthday. The two steps run separately, so a missing date of
        // birth still leaves sinceDate set. A fraction is cut off first: "2.5y" counts 2.
        if (last == u'w' || last == u'm' || last == u'y') {
            const double n = std::trunc(LeadingValue(part));
            RunStep(context.reporter, kLabel, [&] { sinceDate = MoveDate(context.today, last, -n, part + where); });
            RunStep(context.reporter, kLabel, [&] {
                if (!context.dateOfBirth.isValid())
                    Fail(QStringLiteral("The patient has no date of birth to count '%1' from%2").arg(part, where));
                untilDate = MoveDate(context.dateOfBirth, last, n, part + where);
            });
        } else if (QDate d = ReadIntervalDate(part); d.isValid()) {
            // A single date closes the range on that one day.
            sinceDate = untilDate = d;
        } else if (part.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            // This test comes before the numeric one because "all" would read as 0 there.
            recordCount = kAllRecords;
        } else if (const double value = LeadingValue(part); part == PrintDouble(value)) {
            RunStep(context.reporter, kLabel, [&] {
                auto count = RoundToInt16(value);
                if (!count)
                    Fail(QStringLiteral("Overflow: the record count %1%2 is outside -32768 to 32767").arg(part, where));
                recordCount = *count;
            });
        }
    }
    // Asking for a table without a count means every record. "(all t)" also gets its 9999 here,
    // because the part left after the flag is "all " with a space, which does not equal "all".
    if (recordCount == 0 && tableOutput) recordCount = kAllRecords;
}

std::int32_t ParseColumnLetters(QString& columnLetters, const QString& tagText) {
    const qsizetype hash = tagText.indexOf(u'#');
    if (hash < 0) return 0;
    std::uint32_t mask = 0;
    for (qsizetype i = hash + 1; i < tagText.size(); ++i) {
        const QChar c = tagText[i];
        if (IsColumnLetter(c)) {
            columnLetters += c;
            // Both cases of a letter share one bit: "a" is 97 and "A" is 65, and one less than
            // either divides by 32 with remainder 0. "#ab" therefore gives 1 + 2 = 3, and "w"
            // reaches bit 22.
            mask |= 1u << ((c.unicode() - 1) % 32);
        } else if (IsColumnOption(c)) {
            // Options are kept in the letters, in the order typed, but set no bit in the mask.
            columnLetters += c;
        } else {
            break;
        }
    }
    return static_cast<std::int32_t>(mask);
}

QString MaskToLetters(std::int32_t mask) {
    QString letters;
    // Bits above 22 have no letter and are dropped, so kAllColumns with all its bits set gives
    // exactly "a" to "w".
    for (int n = 0; n <= 22; ++n)
        if (static_cast<std::uint32_t>(mask) & (1u << n)) letters += QChar(u'a' + n);
    return letters;
}

namespace {

// "&1F": one to four hex digits form a signed 16-bit value ("FFFF" is -1), five to eight a
// signed 32-bit one.
std::int32_t HexMask(const QString& digitsAndRest, const QString& tagText) {
    qsizetype n = 0;
    while (n < digitsAndRest.size() && IsHexDigit(digitsAndRest[n])) ++n;
    const QString digits = digitsAndRest.left(n);
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == u'0') ++lead;
    // Leading zeros do not count towards the eight-digit limit, so the value always fits 32 bits.
    if (digits.size() - lead > 8)
        Fail(QStringLiteral("Overflow: the column mask &%1 in '%2' has more than 8 digits").arg(digits, tagText));
    if (digits.isEmpty()) return 0;
    const std::uint32_t value = digits.mid(lead).isEmpty() ? 0u : digits.mid(lead).toUInt(nullptr, 16);
    // The width is chosen with leading zeros included: "FFFF" is -1, but "00FFFF" has six digits
    // and is 65535.
    if (digits.size() <= 4) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return static_cast<std::int32_t>(value);
}

}  // namespace

void GetEntityETC(const QString& tagText, ParsedTag& tag, const TagParseContext& context) {
    tag.EntityName = LeadingIdentifier(tagText);
    // This and the other early returns skip the column defaults at the end, so ColumnMask and
    // ColumnLetters keep the values the caller's reset gave them.
    if (tag.EntityName.isEmpty()) return;
    qsizetype pos = tag.EntityName.size();

    QString codeText;
    if (pos < tagText.size() && tagText[pos] == u'(') {
        const qsizetype open = tagText.indexOf(u'(');
        const qsizetype close = tagText.indexOf(u')');
        // An empty list "()" ends the parse just as an unclosed one does.
        if (close < 0 || open + 1 >= close) return;
        codeText = tagText.mid(open, close - open + 1);
        ParseCodeList(codeText, tag.IncludeCodes, tag.ExcludeCodes);
    }
    pos += codeText.size();

    if (pos < tagText.size() && tagText[pos] == u'.') tag.SortWord = LeadingIdentifier(tagText.mid(pos + 1));

    // The dot counts towards the head even when the Quillmark has none.
    const qsizetype headLength = pos + 1 + tag.SortWord.size();
    if (headLength < tagText.size() && tagText[headLength] == u'(') {
        const qsizetype close = tagText.indexOf(u')', headLength - 1);
        if (close < 0) return;
        ParseRecordsInterval(tagText.mid(headLength, close - headLength + 1), tag.RecordCount, tag.UntilDate,
                             tag.SinceDate, tag.TableOutput, context, tagText);
    }

    // The three ways to name columns run in rising priority: "+" overwrites a mask from "&", and
    // "#" overwrites both, even when no letter follows it.
    if (const qsizetype amp = tagText.indexOf(u'&'); amp >= 0)
        RunStep(context.reporter, kLabel, [&] { tag.ColumnMask = HexMask(tagText.mid(amp + 1), tagText); });
    if (const qsizetype plus = tagText.indexOf(u'+'); plus >= 0) {
        RunStep(context.reporter, kLabel, [&] {
            const double value = LeadingValue(QStringView(tagText).mid(plus + 1));
            auto mask = RoundToInt32(value);
            if (!mask)
                Fail(QStringLiteral("Overflow: the column mask +%1 in '%2' is out of range")
                         .arg(PrintDouble(value), tagText));
            tag.ColumnMask = *mask;
        });
    }
    if (tagText.contains(u'#')) tag.ColumnMask = ParseColumnLetters(tag.ColumnLetters, tagText);

    const qsizetype openTitle = tagText.indexOf(u'[');
    const qsizetype closeTitle = tagText.indexOf(u']');
    if (openTitle >= 0 && closeTitle > openTitle) tag.Title = tagText.mid(openTitle + 1, closeTitle - openTitle - 1);

    // No columns named means all of them. This must precede the next step, which derives the
    // letters from the mask: "+5" without "#" has bits 0 and 2 and gives "ac".
    if (tag.ColumnMask == 0) tag.ColumnMask = kAllColumns;
    if (tag.ColumnLetters.isEmpty()) tag.ColumnLetters = MaskToLetters(tag.ColumnMask);
    else if (tag.ColumnLetters == u"0") tag.ColumnLetters = MaskToLetters(tag.ColumnMask) + u'0';
}

}  // namespace qm
