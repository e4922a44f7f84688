/*
 * Turns the host's output formats into field lists and takes such lists apart again.
 * ConvertFieldList is plain text replacement in a fixed order, and the derived columns it writes,
 * such as BP_READING, must be present under those names in the query that feeds the list.
 * FieldListToColumns makes the column list of a select statement, while NextFieldToken and
 * GroupMarks serve a caller that walks a list token by token and holds the group state itself.
 * Nothing is kept between calls.
 */
#include "server/records/field_list.h"

#include "platform/core/error.h"

#include <QStringList>

namespace qm {

const QString kHostFitNoteFormat = QStringLiteral(
    "MED3+EVENTDATE+READ_TERM+(\"  for: \"+OFF_FOR)+(\" until: \"+ENDDATE)+\" \"+CLINICIAN\"");
const QString kExtendedFitNoteFieldList = QStringLiteral(
    "MED3+EVENTDATE+READ_TERM+REFRAIN+(\"  for: \"+OFF_FOR)+(\" until: \"+ENDDATE)+\" \"+\" Diagnosis: \"+"
    "READ_TERM2+\" Remarks: \"+TEXT");

namespace {

QString TrimSpaces(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ') ++b;
    while (e > b && s[e - 1] == u' ') --e;
    return s.mid(b, e - b);
}

// The tokens of a list, split at the "+" signs outside double quotes (a literal may hold "+").
QStringList SplitTokens(const QString& list) {
    QStringList tokens;
    QString current;
    bool quoted = false;
    for (QChar c : list) {
        if (c == u'"') quoted = !quoted;
        if (c == u'+' && !quoted) {
            tokens.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last token has no "+" behind it, so it is added here; an empty list therefore gives one
    // empty token, not none.
    tokens.append(current);
    return tokens;
}

}  // namespace

// Each search text begins with "+", so a name at the very start of the list, the place of the
// source prefix, is left alone.
QString ConvertFieldList(const QString& format, const QString& sourceName, bool dropEventDate, bool hostRewrites) {
    QString text = format;
    // Hidden fields: "+@NAME" tokens, including a last one.
    for (qsizetype at = text.indexOf(QStringLiteral("+@")); at >= 0; at = text.indexOf(QStringLiteral("+@"))) {
        // The search for the end starts behind the token's own "+": in "A+@B+C" `at` is 1 and
        // `next` is 4, so three characters go and "A+C" is left.
        const qsizetype next = text.indexOf(u'+', at + 1);
        text.remove(at, next < 0 ? text.size() - at : next - at);
    }
    // Has to run before the LAB_RANGE step below, which looks for the "+NUM_RESULT+" put in here.
    if (format.startsWith(QStringLiteral("TEST+")))
        text.replace(QStringLiteral("+TEXT+"), QStringLiteral("+TEXT+NUM_RESULT+"));
    // Compares the untouched format, so the edits above cannot spoil the match; their result is
    // thrown away.
    if (format == kHostFitNoteFormat) text = kExtendedFitNoteFieldList;
    if (hostRewrites) {
        text.replace(QStringLiteral("+SYSTOLIC+\"/\"+DIASTOLIC+"), QStringLiteral("+BP_READING+"));
        text.replace(QStringLiteral("+(\" Issued:\"+NUM_ISSUES)+\" maximum \"+MAX_ISSUES+\" allowed\"+"),
                     QStringLiteral("+(\" Issue:\"+ISSUE_SEQ)+"));
        text.replace(QStringLiteral("+NUM_ISSUES+(\" of \"+MAX_ISSUES)+"), QStringLiteral("+(\" Issue:\"+ISSUE_SEQ)+"));
        if (sourceName.toUpper() == u"TEST" && !text.contains(QStringLiteral("NORM_RNGE")))
            text.replace(QStringLiteral("+NUM_RESULT+"), QStringLiteral("+NUM_RESULT+LAB_RANGE+"));
    }
    text.remove(QStringLiteral("+CLINICIAN"));
    text.replace(QStringLiteral("+OPRATRVAL"), QStringLiteral("+OPERATOR"));
    text.replace(QStringLiteral("+LEFTVAL"), QStringLiteral("+LEFT"));
    text.replace(QStringLiteral("+RIGHTVAL"), QStringLiteral("+RIGHT"));
    text.replace(QStringLiteral("+MEDIATYPE+TEXT"), QStringLiteral("+MEDIATYPE+FILENAME+TEXT"));
    text.replace(QStringLiteral("+LETTERTYPE+TEXT"), QStringLiteral("+LETTERTYPE+FILENAME+TEXT"));
    // Needs a "+" on both sides, so an EVENTDATE that ends the list stays.
    if (dropEventDate) text.replace(QStringLiteral("+EVENTDATE+"), QStringLiteral("+"));
    return text;
}

// "A + B" gives "A" and leaves " B"; the next call returns " B" with its space and empties the
// list.
QString NextFieldToken(QString& list) {
    const qsizetype plus = list.indexOf(u'+');
    if (plus < 0) {
        QString token = list;
        list.clear();
        return token;
    }
    QString token = TrimSpaces(list.left(plus));
    list.remove(0, plus + 1);
    return token;
}

// Opening assigns the state and so drops bits left over from the group before; closing only adds a
// bit. "(X)" as one token gives state 3 and "X". Clearing the state after a closed group is up to
// the caller.
void GroupMarks(int& state, QString& token) {
    if (token.startsWith(u'(')) {
        state = kInGroup;
        token.remove(u'(');
    }
    const qsizetype close = token.indexOf(u')');
    // Without the test for `close` >= 0 an empty token would match, since -1 equals its size less
    // one.
    if (close >= 0 && close == token.size() - 1) {
        state |= kGroupCloses;
        token.remove(u')');
    }
}

QString FieldListToColumns(const QString& fieldList, QString& sourcePrefix) {
    QString text = fieldList;
    // The marks go first so that a literal opening a group, such as (" for: ", begins with its
    // quote and is recognised below.
    text.remove(u'(');
    text.remove(u')');
    QStringList fields;
    for (const QString& token : SplitTokens(text))
        if (!token.startsWith(u'"')) fields.append(token);

    // Joined again from the fields alone, so a literal that happens to contain one of these names
    // raises no error.
    const QString joined = fields.join(u'+');
    for (const char* hostOnly : {"TNUM+", "+CLINICIAN", "+OPRATRVAL"})
        if (joined.contains(QLatin1String(hostOnly)))
            throw platform::Error(platform::kGeneralFailure,
                                  QStringLiteral("The field list '%1' cannot be selected: it still holds the "
                                                 "host-only column '%2'")
                                      .arg(fieldList, QLatin1String(hostOnly).toString().remove(u'+')));

    // With the list SRC+EVENTDATE+(" for: "+OFF_FOR)+RECALL_ID the prefix is "SRC" and the result
    // "EVENTDATE, OFF_FOR".
    sourcePrefix = fields.isEmpty() ? QString() : fields.takeFirst();
    fields.removeAll(QStringLiteral("RECALL_ID"));
    return fields.join(QStringLiteral(", "));
}

ColumnLetter ColumnOf(QChar letter) {
    const char16_t c = letter.unicode();
    switch (c) {
    case u'1': return {ColumnKind::EventDate};
    case u'2': return {ColumnKind::SysDate};
    case u'3': return {ColumnKind::SysTime};
    case u'0': return {ColumnKind::OneLine};
    case u'x': case u'X': return {ColumnKind::Systolic};
    case u'y': case u'Y': return {ColumnKind::Diastolic};
    case u'z': case u'Z': return {ColumnKind::Clinician};
    default: break;
    }
    // The mask makes both cases give the same number: "a" (97) and "A" (65) give 0, "w" gives 22.
    if ((c >= u'a' && c <= u'w') || (c >= u'A' && c <= u'W')) return {ColumnKind::Token, (c - 1) & 31};
    return {ColumnKind::Empty};
}

}  // namespace qm
