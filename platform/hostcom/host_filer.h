#pragma once
// hostcom: the host's filing component, IHostFiler, as the filing module calls it. The stand-in
// host's filer behind it, HostFiler, lives with the stand-in host (host/host_filer.h).
//
// The stand-in files into the host database DIR/nelvia.db. A filing is one session:
//   BeginFiling(patient, consultation)  0 when `consultation` is a consultation of the patient
//                                       (the entries go into it); 1 otherwise: the message's
//                                       header then describes a new consultation for them.
//   CurrentStaff("", staff, name)       the staff member logged in to the host (0: nobody).
//   SubmitFiling(message, response)     parses the nelvia_filer message, checks it against
//                                       NelviaFiler.xsd (libxml2's schema validator), then
//                                       files each data element to process as a clinical
//                                       entry; answers 1 with a response naming what was
//                                       filed, or another code with an XML response naming
//                                       the fault.
//   EndFiling(patient, consultation)    ends the session.
// The host state (hoststate.json) can make the host answer as if its form was cancelled by the
// user, or with a given error response, for the next N submissions or for all of them
// (`quillmarks-host filer`).
#include "platform/hostcom/host_messenger.h"

#include <QString>
#include <cstdint>

namespace hostcom {

// SubmitFiling's result codes.
constexpr std::int32_t kFiled = 1;
constexpr std::int32_t kFormCancelled = 2;    // the response holds "form cancelled by user"
constexpr std::int32_t kMessageInvalid = 3;   // not well-formed, or refused by the schema
constexpr std::int32_t kFilingRefused = 4;    // valid, but the host cannot file it (or was told to refuse)

inline const QString kFormCancelledText = QStringLiteral("form cancelled by user");

// The filing interface, by its slots: SubmitFiling 7, CurrentStaff 12, BeginFiling 16, EndFiling 18.
class IHostFiler {
public:
    virtual ~IHostFiler() = default;
    virtual std::int32_t SubmitFiling(const QString& message, QString& response) = 0;
    virtual std::int32_t CurrentStaff(const QString& text, std::int32_t& staff, QString& name) = 0;
    virtual std::int32_t BeginFiling(std::int32_t patient, std::int32_t consultation) = 0;
    virtual void EndFiling(std::int32_t patient, std::int32_t consultation) = 0;
};

}  // namespace hostcom
