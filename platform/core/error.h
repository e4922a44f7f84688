#pragma once
// The one error shape of the platform stand-ins: a number and a description, as the
// automation objects they stand in for report them. Layers derive their own type
// (wordproc::Error, ado::Error) so callers can catch either the family or one layer.
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace platform {

class Error : public std::runtime_error {
public:
    Error(std::int64_t number, const QString& description)
        : std::runtime_error(description.toStdString()), number_(number), description_(description) {}
    std::int64_t number() const { return number_; }
    const QString& description() const { return description_; }

private:
    std::int64_t number_;
    QString description_;
};

// The general failure code of automation providers.
constexpr std::int64_t kGeneralFailure = 0x80004005;

}  // namespace platform
