/*
 * Reads a number from the front of a text and writes numbers back in short or fixed form. The
 * condition evaluator depends on both directions agreeing: it cuts its text by the length read and
 * recognises a plain number by printing it again and comparing. A change of format here can
 * therefore change how conditions evaluate. The functions share no state and throw nothing for a
 * value out of range; they hand back an infinity, a marker text or nullopt.
 */
#include "server/tags/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace qm {

namespace {
// ASCII digits only, unlike QChar::isDigit, because strtod understands no others.
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString PrintSignificant(double value, int digits) {
    // Catches negative zero too, which would otherwise print as "-0".
    if (value == 0 || std::isnan(value)) return QStringLiteral("0");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("1.#INF") : QStringLiteral("-1.#INF");
    char buf[64];
    // %G drops trailing zeros and turns to an exponent below 0.0001 or once the whole part needs
    // more than `digits` digits: with 7, ten million prints as "1E+07".
    std::snprintf(buf, sizeof buf, "%.*G", digits, value);
    return QString::fromLatin1(buf);
}

std::optional<std::int64_t> RoundHalfEven(double value, double lo, double hi) {
    if (!std::isfinite(value)) return std::nullopt;
    double r = std::nearbyint(value);  // the default rounding mode sends halves to even
    // The range is tested after rounding and before the cast, since casting an out-of-range double
    // is undefined. For 16 bits 32767.4 fits, but 32767.5 rounds to 32768 and gives nullopt.
    if (r < lo || r > hi) return std::nullopt;
    return static_cast<std::int64_t>(r);
}
}  // namespace

LeadingNumber ReadLeadingNumber(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    qsizetype digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return {};
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-'))) ++j;
        // An exponent counts only if a digit follows; otherwise the number ends before the "E", so
        // "2E" reads as 2 with length 1.
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    const std::string s = text.first(i).toLatin1().toStdString();
    // A number too large for a double comes back as infinity, which condition.cpp reports as
    // "Overflow".
    return {std::strtod(s.c_str(), nullptr), i};
}

QString PrintDouble(double value) { return PrintSignificant(value, 15); }

QString PrintSingle(float value) { return PrintSignificant(static_cast<double>(value), 7); }

QString FormatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return PrintDouble(value);
    if (decimals < 0) decimals = 0;
    // Round the 15 significant digits a double holds, half away from zero, the way a
    // reader of the letter rounds (2.25 shows as 2.3, 1.005 as 1.01).
    char buf[64];
    // 1.005 is stored slightly below itself, but at 15 digits it reads 1.00500000000000 and so
    // rounds up.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    std::string digits;
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // digits[0] stands for 10^exponent; keep the ones down to 10^-decimals.
    const int keep = exponent + 1 + decimals;
    int pointAt = exponent + 1;  // digits before the decimal point
    // The first digit lies more than one place beyond the last decimal kept, so it cannot round
    // up: 0.004 to one decimal is 0.
    if (keep < 0) {
        digits = "0";
        pointAt = 1;
    } else if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            int i = keep - 1;
            for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i) digits[static_cast<size_t>(i)] = '0';
            if (i >= 0) {
                ++digits[static_cast<size_t>(i)];
            } else {
                // All kept digits were 9, or none were kept: 9.96 to one decimal goes from "99" to
                // "100" with the point after two digits, giving "10.0"; 0.05 gives "0.1".
                digits.insert(digits.begin(), '1');
                ++pointAt;
            }
        }
    }
    // Lay the digits out around the point, padding with zeros on either side.
    std::string whole, fraction;
    for (int i = 0; i < pointAt; ++i)
        whole += (i < static_cast<int>(digits.size())) ? digits[static_cast<size_t>(i)] : '0';
    if (whole.empty()) whole = "0";
    for (int i = 0; i < decimals; ++i) {
        // Negative while still in the zeros after the point: 0.05 to two decimals has pointAt -1,
        // giving "0" and then "5".
        const int at = pointAt + i;
        fraction += (at >= 0 && at < static_cast<int>(digits.size())) ? digits[static_cast<size_t>(at)] : '0';
    }
    size_t lead = 0;
    while (lead + 1 < whole.size() && whole[lead] == '0') ++lead;
    whole.erase(0, lead);
    std::string text = whole;
    if (decimals > 0) text += "." + fraction;
    // A value rounded to nothing loses its sign, so -0.04 to one decimal is "0.0".
    if (value < 0 && text.find_first_not_of("0.") != std::string::npos) text.insert(text.begin(), '-');
    return QString::fromStdString(text);
}

std::optional<std::int16_t> RoundToInt16(double value) {
    auto r = RoundHalfEven(value, std::numeric_limits<std::int16_t>::min(),
                           std::numeric_limits<std::int16_t>::max());
    if (!r) return std::nullopt;
    return static_cast<std::int16_t>(*r);
}

std::optional<std::int32_t> RoundToInt32(double value) {
    auto r = RoundHalfEven(value, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max());
    if (!r) return std::nullopt;
    return static_cast<std::int32_t>(*r);
}

}  // namespace qm
