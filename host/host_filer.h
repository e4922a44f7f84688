#pragma once
// The stand-in host's filer: HostFiler over the host database DIR/nelvia.db, and the check of a
// nelvia_filer message against NelviaFiler.xsd (libxml2's schema validator).
#include "platform/hostcom/host_filer.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace hostcom {

// Checks `message` against the schema: nothing when it is valid, otherwise the faults found,
// one a line, each with its line number.
std::optional<QString> ValidateFilingMessage(const QString& message);

class HostFiler : public IHostFiler {
public:
    explicit HostFiler(QString dataDirectory);
    std::int32_t SubmitFiling(const QString& message, QString& response) override;
    std::int32_t CurrentStaff(const QString& text, std::int32_t& staff, QString& name) override;
    std::int32_t BeginFiling(std::int32_t patient, std::int32_t consultation) override;
    void EndFiling(std::int32_t patient, std::int32_t consultation) override;

private:
    QString dir_;
    bool begun_ = false;
    std::int32_t patient_ = 0;
    std::int32_t consultation_ = 0;  // 0: the message makes a new consultation
};

}  // namespace hostcom
