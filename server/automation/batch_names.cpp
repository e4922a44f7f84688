/*
 * Turns the text of a patient request into ids, and patient data into file names, without touching
 * the disk. Parsing stands alone; naming has two stages. NamePatternProblem refuses a bad pattern
 * up front, and LetterNamer::Next fills the pattern in without checking it again, passing the
 * result through SafeNamePart and CutToBytes. A namer remembers the names it gave, so the order of
 * the Next calls decides which letter gets the plain name and which the "-2".
 */
#include "server/automation/batch_names.h"

#include <QRegularExpression>

namespace qm {

namespace {

// Long names are cut so that a "-N" and the extension still fit the usual 255-byte limit.
constexpr int kMaxNameBytes = 200;
// A range larger than this is a typing slip rather than a list of letters.
constexpr std::int64_t kMaxRange = 1000000;

// Halves of a surrogate pair have a category of their own, not listed here, so a character stored
// as a pair passes unchanged.
bool Unsafe(QChar c) {
    if (QStringLiteral("/\\:*?\"<>|").contains(c)) return true;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

// The limit is in UTF-8 bytes but the cut is in UTF-16 units, so the size is measured again after
// each chop. When a chop takes the second half of a surrogate pair, the first half goes too.
QString CutToBytes(QString text, int maxBytes) {
    while (text.toUtf8().size() > maxBytes) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    }
    return text;
}

}  // namespace

std::optional<PatientSelection> ParsePatients(const QString& text, bool fromFile, QString& problem) {
    PatientSelection selection;
    // In a list file "all" gets no special meaning: it falls through to the id check and is
    // refused.
    if (!fromFile && text.trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        selection.all = true;
        return selection;
    }
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    static const QRegularExpression item(QStringLiteral("^(\\d{1,10})(?:-(\\d{1,10}))?$"));
    // A list file may be anything the user can read (a key, a password file): what it holds is
    // never repeated, only where the first thing that is not an id stands.
    const auto where = [fromFile](const QString& token, int line) {
        return fromFile ? QStringLiteral("line %1 of the file holds something that").arg(line)
                        : QStringLiteral("'%1'").arg(token);
    };
    std::set<std::int32_t> seen;
    int lineNumber = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        ++lineNumber;
        if (fromFile) line = line.section(QLatin1Char('#'), 0, 0);
        for (const QString& token : line.split(separators, Qt::SkipEmptyParts)) {
            const auto m = item.match(token);
            if (!m.hasMatch()) {
                problem = QStringLiteral("%1 is not a patient id or a range of ids (as 12 or 20-24)").arg(where(token, lineNumber));
                return std::nullopt;
            }
            // At most ten digits match, so the 64-bit conversion cannot overflow; the INT32_MAX
            // test below must come before the casts to 32 bits.
            const std::int64_t first = m.captured(1).toLongLong();
            const std::int64_t last = m.capturedLength(2) ? m.captured(2).toLongLong() : first;
            if (first < 1 || last > INT32_MAX || first > last) {
                problem = QStringLiteral("%1 is not a patient id or a range of ids from 1").arg(where(token, lineNumber));
                return std::nullopt;
            }
            // The difference is one less than the count: 1-1000000 gives 999999 and passes,
            // 1-1000001 is refused. The limit holds for each range, not for the whole list.
            if (last - first >= kMaxRange) {
                problem = QStringLiteral("%1 is a range longer than %2 ids").arg(where(token, lineNumber)).arg(kMaxRange);
                return std::nullopt;
            }
            // The set drops repeats while the vector keeps first-seen order: "12,10-13" gives 12,
            // 10, 11, 13. The 64-bit counter can step past INT32_MAX and so end the loop.
            for (std::int64_t id = first; id <= last; ++id)
                if (seen.insert(static_cast<std::int32_t>(id)).second) selection.ids.push_back(static_cast<std::int32_t>(id));
        }
    }
    if (selection.ids.empty()) {
        problem = fromFile ? QStringLiteral("the file names no patient") : QStringLiteral("no patient given");
        return std::nullopt;
    }
    return selection;
}

QString NamePatternProblem(const QString& pattern) {
    if (pattern.trimmed().isEmpty()) return QStringLiteral("the name pattern is empty");
    for (const QChar c : pattern)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the name pattern names a file in the output folder: it cannot hold '%1'").arg(c);
        else if (c.category() == QChar::Other_Control)
            return QStringLiteral("the name pattern holds a control character (U+%1)")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'));
    static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]*)\\}"));
    QString rest = pattern;
    for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(1);
        if (name != QLatin1String("id") && name != QLatin1String("surname"))
            return QStringLiteral("the name pattern has an unknown placeholder {%1} (known: {id}, {surname})").arg(name);
    }
    // With the known placeholders gone, a brace still here is unpaired or nested: "{id" leaves
    // "{", and "{{id}}" leaves "{}".
    rest.remove(placeholder);
    if (rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}')))
        return QStringLiteral("the name pattern has a '{' or '}' outside a placeholder ({id}, {surname})");
    return {};
}

QString SafeNamePart(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) safe += Unsafe(c) ? QLatin1Char('_') : c;
    // A leading dot hides the file (and ".." is the parent folder); trailing dots and spaces are
    // dropped by other file systems, so two names could become one there.
    while (!safe.isEmpty() && (safe.front() == QLatin1Char('.') || safe.front().isSpace())) safe.remove(0, 1);
    while (!safe.isEmpty() && (safe.back() == QLatin1Char('.') || safe.back().isSpace())) safe.chop(1);
    return safe;
}

QString LetterNamer::Next(std::int32_t id, const QString& surname) {
    QString base = pattern_;
    static const QRegularExpression extension(QStringLiteral("\\.(docx|docm)$"), QRegularExpression::CaseInsensitiveOption);
    // An extension typed in the pattern goes first, so "{id}.docx" does not end as "12.docx.docx".
    base.remove(extension);
    base.replace(QLatin1String("{id}"), QString::number(id));
    // Replaced after the id, so a surname that itself holds "{id}" keeps that text.
    base.replace(QLatin1String("{surname}"), surname);
    base = CutToBytes(SafeNamePart(base), kMaxNameBytes);
    // The cut may have left a dot or space at the end, so the ends are trimmed again.
    base = SafeNamePart(base);
    if (base.isEmpty()) base = QStringLiteral("patient-%1").arg(id);
    QString name = base;
    // The set holds lower-case names without extension. Each try starts from the base, so clashes
    // give "12-Lee-2" and then "12-Lee-3", not "12-Lee-2-3".
    for (int n = 2; !taken_.insert(name.toLower()).second; ++n) name = QStringLiteral("%1-%2").arg(base).arg(n);
    return name + QLatin1Char('.') + extension_;
}

}  // namespace qm
