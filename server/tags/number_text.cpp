#include "server/tags/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace qm {

namespace {
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString PrintSignificant(double value, int digits) {
    if (value == 0 || std::isnan(value)) return QStringLiteral("0");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("1.#INF") : QStringLiteral("-1.#INF");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", digits, value);
    return QString::fromLatin1(buf);
}

std::optional<std::int64_t> RoundHalfEven(double value, double lo, double hi) {
    if (!std::isfinite(value)) return std::nullopt;
    double r = std::nearbyint(value);  // the default rounding mode sends halves to even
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
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    const std::string s = text.first(i).toLatin1().toStdString();
    return {std::strtod(s.c_str(), nullptr), i};
}

QString PrintDouble(double value) { return PrintSignificant(value, 15); }

QString PrintSingle(float value) { return PrintSignificant(static_cast<double>(value), 7); }

QString FormatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return PrintDouble(value);
    std::string buf(static_cast<size_t>(std::fabs(value) > 1e20 ? 400 : 64), '\0');
    int len = std::snprintf(buf.data(), buf.size(), "%.*f", decimals, value);
    buf.resize(static_cast<size_t>(len));
    return QString::fromStdString(buf);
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
