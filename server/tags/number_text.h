#pragma once
// How the tag language reads and prints numbers. Conditions are rewritten as text step by
// step, so the printed forms matter as much as the values: a value printed here is read
// back by the next step and compared with its own printed form.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace qm {

// The number at the start of a text: optional sign, digits, one decimal point, an optional
// exponent ("e" or "E", optional sign, at least one digit). Reading stops at the first
// character that cannot continue the number; no digits at all reads as 0 with length 0.
// A value beyond the double range reads as an infinity (callers decide whether that fails).
struct LeadingNumber {
    double value = 0;
    qsizetype length = 0;  // characters taken from the text
};
LeadingNumber ReadLeadingNumber(QStringView text);
inline double LeadingValue(QStringView text) { return ReadLeadingNumber(text).value; }

// Shortest printed forms: 15 significant digits for a double, 7 for a single, trailing
// zeros dropped, exponent form ("1E-05", "1.234568E+07") below 1E-04 or from 10^digits.
QString PrintDouble(double value);
QString PrintSingle(float value);

// Fixed format with the given number of decimals ("0.00" style): the value's 15 significant
// digits rounded half away from zero, no exponent, no "-" on a value that shows as zero.
QString FormatFixed(double value, int decimals);

// Rounding to an integer type, halves to even; nullopt when the value does not fit.
std::optional<std::int16_t> RoundToInt16(double value);
std::optional<std::int32_t> RoundToInt32(double value);

}  // namespace qm
