#include "server/tags/condition.h"

#include "server/common/error_reporter.h"
#include "server/tags/number_text.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace qm {

namespace {

const QChar kCodeListMinus(0x00F7);  // stands in for a code-list "-" while a condition is split
const QChar kCR(u'\r');

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsDigitOrPoint(QChar c) { return IsDigit(c) || c == u'.'; }

[[noreturn]] void ThrowOverflow() { throw EngineError(QStringLiteral("Overflow")); }

[[noreturn]] void ThrowInvalidLogic(const CurrentQuillmarkSource& current) {
    const QString quillmark = current.CurrentQuillmark();
    QString description = QStringLiteral("Invalid IfClause Logic at: '") + quillmark + u'\'';
    if (quillmark.contains(u' ')) description += QStringLiteral("\r\n\r\nPlease clear SPACE(s)");
    throw EngineError(description);
}

// A "+" or "-" right after the "E" of a number's exponent is part of that number, not an
// operator: group values print as "1E-05" and must read back as one number.
bool IsExponentSign(const QString& text, qsizetype i) {
    return i >= 2 && (text[i - 1] == u'E' || text[i - 1] == u'e') && IsDigitOrPoint(text[i - 2]) &&
           i + 1 < text.size() && IsDigit(text[i + 1]);
}

// A sign right after a comparison belongs to the right-hand value: "3>-1" compares with -1
// rather than subtracting 1 from "3>".
bool FollowsComparison(const QString& text, qsizetype i) {
    return i >= 1 && QStringView(u"<>=!").contains(text[i - 1]);
}

qsizetype FindOperator(const QString& text, QChar op, qsizetype from) {
    for (qsizetype i = text.indexOf(op, from); i >= 0; i = text.indexOf(op, i + 1)) {
        if ((op == u'+' || op == u'-') && (IsExponentSign(text, i) || FollowsComparison(text, i))) continue;
        return i;
    }
    return -1;
}

// A value that must be held in single precision.
float ToSingle(double value) {
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) ThrowOverflow();
    return static_cast<float>(value);
}

double CheckedLeading(QStringView text, qsizetype* length = nullptr) {
    LeadingNumber n = ReadLeadingNumber(text);
    if (!std::isfinite(n.value)) ThrowOverflow();
    if (length) *length = n.length;
    return n.value;
}

// Where the left operand of the operator at the end of `head` starts: the prefix before it
// is kept. The scan starts at the second-to-last character and walks back over the
// number's digits, point and exponent.
qsizetype LeftOperandStart(const QString& head) {
    qsizetype i = head.size() - 2;
    while (i >= 0) {
        const QChar c = head[i];
        if (IsDigitOrPoint(c)) {
            --i;
        } else if ((c == u'+' || c == u'-') && IsExponentSign(head, i)) {
            i -= 2;
        } else if ((c == u'E' || c == u'e') && i >= 1 && IsDigitOrPoint(head[i - 1]) &&
                   i + 1 < head.size() && IsDigit(head[i + 1])) {
            --i;
        } else if ((c == u'+' || c == u'-') && FollowsComparison(head, i)) {
            // The sign after a comparison is the operand's own: in "3<-5+9" the sum is -5+9.
            return i;
        } else {
            return i + 1;
        }
    }
    return 0;
}

// Arithmetic and comparison of a text without brackets, "&" or "|".
double EvaluateTerm(QString text, const CurrentQuillmarkSource& current) {
    // Every step takes one operator away; the bound only guards against a text that would
    // keep producing new "-" signs.
    qsizetype budget = 4 * text.size() + 64;
    for (;;) {
        const qsizetype star = text.indexOf(u'*');
        const qsizetype slash = text.indexOf(u'/');
        QChar op;
        if (star >= 0 || slash >= 0) {
            op = (slash < 0 || (star >= 0 && star < slash)) ? QChar(u'*') : QChar(u'/');
        } else {
            const qsizetype plus = FindOperator(text, u'+', 0);
            const qsizetype minus = FindOperator(text, u'-', 1);
            if (plus < 0 && minus < 0) break;
            op = (minus < 0 || (plus >= 0 && plus < minus)) ? QChar(u'+') : QChar(u'-');
        }
        if (--budget < 0) ThrowInvalidLogic(current);
        text = ApplyOperator(text, op, 1);
    }
    if (text.startsWith(QStringLiteral("--"))) text.remove(0, 2);

    qsizetype length = 0;
    const double n = CheckedLeading(text, &length);
    // A plain number, either as it prints or in the fixed form that arithmetic writes for
    // values too large or small for the short form (otherwise a Count of 1/100000 or of ten
    // million could not be read back).
    if (text == PrintDouble(n) || text == FormatFixed(n, 8)) return n;

    QString rest = text.mid(length);
    qsizetype zeros = 0;
    while (zeros < rest.size() && rest[zeros] == u'0') ++zeros;
    rest.remove(0, zeros);
    qsizetype opEnd = 0;
    while (opEnd < rest.size() && !IsDigit(rest[opEnd]) && rest[opEnd] != u'-' && rest[opEnd] != u'.')
        ++opEnd;
    const QString op = rest.left(opEnd);
    const double r = CheckedLeading(QStringView(rest).mid(opEnd));

    bool result;
    if (op == u">=" || op == u"=>") result = n >= r;
    else if (op == u"<=" || op == u"=<") result = n <= r;
    else if (op == u">") result = n > r;
    else if (op == u"<") result = n < r;
    else if (op == u"<>" || op == u"><" || op == u"!=") result = n != r;
    else if (op == u"=") result = n == r;
    else ThrowInvalidLogic(current);
    return result ? 1 : 0;
}

// "&" and "|" have equal precedence and group from the left; every part is evaluated.
double EvaluateFlat(const QString& text, const CurrentQuillmarkSource& current) {
    std::vector<qsizetype> ops;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'&' || text[i] == u'|') ops.push_back(i);
    if (ops.empty()) return EvaluateTerm(text, current);

    double value = EvaluateTerm(text.left(ops[0]), current);
    for (size_t k = 0; k < ops.size(); ++k) {
        const qsizetype from = ops[k] + 1;
        const qsizetype to = k + 1 < ops.size() ? ops[k + 1] : text.size();
        const double right = EvaluateTerm(text.mid(from, to - from), current);
        if (text[ops[k]] == u'&') value = (value != 0 && right != 0) ? -1 : 0;
        else value = (value != 0 || right != 0) ? -1 : 0;
    }
    return value;
}

}  // namespace

qsizetype FindMatchingBracket(qsizetype start, const QString& text) {
    if (start < 0) return -1;
    qsizetype open = 0, close = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] == u'(') ++open;
        else if (text[i] == u')') ++close;
        if (open == close) return i;
    }
    return -1;
}

QString RemoveGroupingBrackets(const QString& input) {
    QString text = input;
    for (qsizetype i = text.indexOf(u'('); i >= 0; i = text.indexOf(u'(', i + 1)) {
        if (i > 0) {
            const QChar before = text[i - 1].toLower();
            if ((before >= u'a' && before <= u'z') || IsDigit(before) || before == u'.') continue;
        }
        const qsizetype partner = FindMatchingBracket(i, text);
        if (partner > i) {
            text[i] = u' ';
            text[partner] = u' ';
        }
    }
    text.remove(u' ');
    return text;
}

QStringList SplitConditionTerms(const QString& condition) {
    QString text = RemoveGroupingBrackets(condition);
    text.replace(QStringLiteral("(-"), QStringLiteral("(") + kCodeListMinus);
    text.replace(QStringLiteral(",-"), QStringLiteral(",") + kCodeListMinus);
    for (QChar c : {u'<', u'>', u'=', u'&', u'|', u'/', u'*', u'+', u'-'}) text.replace(c, kCR);
    text.replace(QStringLiteral("\r("), QStringLiteral("\r"));
    text.replace(kCodeListMinus, u'-');
    QString collapsed;
    collapsed.reserve(text.size());
    for (QChar c : text)
        if (!(c == kCR && collapsed.endsWith(kCR))) collapsed += c;
    return collapsed.split(kCR);
}

QString PrepareConditionText(const QString& condition) {
    QString text = condition.toLower();
    text.replace(QStringLiteral("female"), QStringLiteral("2"));
    text.replace(QStringLiteral("male"), QStringLiteral("1"));
    return text;
}

QString ApplyOperator(const QString& text, QChar op, qsizetype minusStart) {
    const qsizetype p = FindOperator(text, op, op == u'-' ? minusStart : 0);
    if (p < 0) return text;

    qsizetype rightLength = 0;
    const float right = ToSingle(CheckedLeading(QStringView(text).mid(p + 1), &rightLength));
    QString tail = text.mid(p + 1 + rightLength);
    qsizetype zeros = 0;
    while (zeros < tail.size() && tail[zeros] == u'0') ++zeros;
    tail.remove(0, zeros);

    const QString head = text.left(p);
    QString prefix;
    float left;
    const double headValue = CheckedLeading(head);
    if (head == PrintDouble(headValue)) {
        left = ToSingle(headValue);
    } else {
        prefix = head.left(LeftOperandStart(head));
        left = ToSingle(CheckedLeading(QStringView(head).mid(prefix.size())));
    }

    float result;
    switch (op.unicode()) {
    case u'*': result = left * right; break;
    case u'/': result = right == 0 ? 0.0f : left / right; break;
    case u'+': result = left + right; break;
    default: result = left - right; break;
    }
    if (!std::isfinite(result)) ThrowOverflow();

    QString printed = PrintSingle(result);
    // The short form keeps seven digits; the fixed form is written from the value itself, so
    // that a result of ten million or more is not rounded to those seven digits.
    if (printed.contains(u'E')) printed = FormatFixed(static_cast<double>(result), 8);
    return prefix + printed + tail;
}

double EvaluateCondition(const QString& expression, const CurrentQuillmarkSource& current) {
    QString text = expression;
    // Groups are evaluated innermost first, left to right: the same order, values and errors
    // as evaluating each group's inside before its own text, without recursion (so that
    // thousands of nested brackets cannot exhaust the stack).
    for (qsizetype first = text.indexOf(u'('); first >= 0; first = text.indexOf(u'(')) {
        if (FindMatchingBracket(first, text) < 0)
            throw EngineError(QStringLiteral("Non-Matching IfClause() Brackets"));
        const qsizetype close = text.indexOf(u')', first);
        const qsizetype open = text.lastIndexOf(u'(', close);
        const double value = EvaluateFlat(text.mid(open + 1, close - open - 1), current);
        text = text.left(open) + PrintDouble(value) + text.mid(close + 1);
        text.remove(u' ');
    }
    return EvaluateFlat(text, current);
}

}  // namespace qm
