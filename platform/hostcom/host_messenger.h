#pragma once
// hostcom: the host's messaging component, HostMessenger, as the engine calls it, and the
// stand-in host's window state behind it.
//
// The real component finds the host's Consultation Manager windows and asks them by window
// message which patient (and consultation) is selected. The stand-in host keeps that state in
// DIR/hoststate.json (DIR = the host data directory, SystemInformationPath): the open
// Consultation Manager windows in order, each with its selected patient and consultation.
// `quillmarks-host select` and `close-all` change it; HostMessenger reads it.
//
// Selectors: 3 asks the first (most recently used) window, 2 the last one (the second when two
// are open, the same window when only one is). A message is delivered when at least one window
// of the kind is open.
#include "platform/core/error.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace hostcom {

class Error : public platform::Error {
public:
    using platform::Error::Error;
};

// Window kinds.
constexpr std::int32_t kConsultationManager = 1;
// The registered messages the host answers.
inline const QString kSelectedPatientMessage = QStringLiteral("PRYX_E9F03C60B2FD11d388B400C04FC19B17_15");
inline const QString kOpenConsultationMessage = QStringLiteral("PRYX_E9F03C60B2FD11d388B400C04FC19B17_17");

// The messaging interface (IHostMessenger), as the engine uses it.
class IHostMessenger {
public:
    virtual ~IHostMessenger() = default;
    // Non-zero when delivered; `answer` receives the selected window's reply.
    virtual std::int32_t SendToWindows(std::int32_t kind, std::int32_t messageId, std::int32_t wParam,
                                       std::int32_t lParam, std::int32_t& answer, std::int32_t selector) = 0;
    // The id of a named message; 0 or less on failure.
    virtual std::int32_t RegisterMessage(const QString& name) = 0;
    virtual std::int32_t CountWindows(std::int32_t kind) = 0;
};

// The component's default interface: the filing module calls two of its slots around each
// filing, slot 7 (one 32-bit out value) at the start and slot 8 at the end. The stand-in counts
// the programs attached in the host state.
class IHostMessengerDefault {
public:
    virtual ~IHostMessengerDefault() = default;
    virtual std::int32_t Slot7(std::int32_t& value) = 0;
    virtual void Slot8() = 0;
};

// One open Consultation Manager.
struct ConsultationWindow {
    std::int32_t patient = 0;
    std::int32_t consultation = 0;
};

// How the host's filer answers a submitted message (`quillmarks-host filer`).
enum class FilerAnswer { File, Cancel, Error };

struct FilerSettings {
    FilerAnswer answer = FilerAnswer::File;
    QString response;           // the error response; empty: the host's own
    int times = 0;              // answer so this many times, then file again; 0: every time
    std::int32_t staff = -1;    // who is logged in: a staff id, 0 nobody, -1 the first staff member
};

// A top-level window of the desktop the host runs on, as window enumeration reports it.
struct TopLevelWindow {
    QString title;
    bool owned = false;  // has an owner window (a dialog of another window)
};

// The host's own top-level windows while someone is logged in, in z-order.
std::vector<TopLevelWindow> LoggedInWindows();

struct HostState {
    std::vector<ConsultationWindow> consultationManagers;
    // The desktop's top-level windows that belong to the host, in z-order (`quillmarks-host login`).
    std::vector<TopLevelWindow> windows;
    FilerSettings filer;
    int attachedMessengers = 0;  // slot 7 calls not yet matched by slot 8
};

QString HostStatePath(const QString& dataDirectory);
// Reads DIR/hoststate.json; a missing file is a host with no windows open. A file that
// cannot be read or understood throws hostcom::Error.
HostState LoadHostState(const QString& dataDirectory);
// Writes the state whole (a new file renamed over the old), so a reader never sees half of it.
void SaveHostState(const QString& dataDirectory, const HostState& state);

// Selects a patient (and consultation, 0 = none open) in Consultation Manager `window`
// (1-based), opening windows up to that number as needed.
void SelectPatient(const QString& dataDirectory, std::int32_t patient, std::int32_t consultation = 0,
                   int window = 1);
// Closes every Consultation Manager.
void CloseAll(const QString& dataDirectory);
// The desktop's top-level windows (the stand-in for enumerating them): the host's, from its state.
std::vector<TopLevelWindow> TopLevelWindows(const QString& dataDirectory);

// The id a message name registers as, in the registered-message range: the same in every process,
// compared without regard to case. The host's own messages have fixed ids no other name shares.
std::int32_t RegisteredMessageId(const QString& name);

// The stand-in component over a host data directory. It reads the state at each call, as the
// real one asks the live windows.
class HostMessenger : public IHostMessenger, public IHostMessengerDefault {
public:
    explicit HostMessenger(QString dataDirectory);
    std::int32_t SendToWindows(std::int32_t kind, std::int32_t messageId, std::int32_t wParam, std::int32_t lParam,
                               std::int32_t& answer, std::int32_t selector) override;
    std::int32_t RegisterMessage(const QString& name) override;
    std::int32_t CountWindows(std::int32_t kind) override;
    // Attaches to the host (the count of attached programs goes up; `value` receives it).
    std::int32_t Slot7(std::int32_t& value) override;
    // Detaches.
    void Slot8() override;

private:
    QString dir_;
};

}  // namespace hostcom
