#pragma once
// AddToRecord: files a coded entry (read codes, comment, number, score) into the patient's open
// consultation by handing a nelvia_filer message to the host's filing component.
//
// FileEntry finds the consultation (the patient's unended consultation in the host database,
// or the one open in the host's Consultation Manager), attaches to the host's messaging
// component, builds the message with AddFilingData and submits it until the host files it, its
// form is cancelled, or the user gives up on the error the host answered. One AddToRecord
// lives for one filing: its connection, messenger and filer are released however the filing
// ends, and a failing host component reaches the caller as a platform::Error.
#include "platform/ado/ado.h"
#include "platform/hostcom/host_filer.h"
#include "platform/hostcom/host_messenger.h"
#include "platform/ui/message_box.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace qm {

// What a filing works with, supplied by the automation layer.
struct FilingContext {
    ui::MessageBoxes& boxes;
    // ConnectToNelvia: fills the holder with an open connection, telling the user when it cannot.
    std::function<bool(std::shared_ptr<ado::Connection>&)> connect;
    // The messaging component: its messaging interface (FindOpenConsultation) and its default
    // interface (the two slots around a filing).
    std::function<std::unique_ptr<hostcom::IHostMessenger>()> createMessagingInterface;
    std::function<std::unique_ptr<hostcom::IHostMessengerDefault>()> createMessenger;
    std::function<std::unique_ptr<hostcom::IHostFiler>()> createFiler;
};

// "<" + name + ">" + value + "</" + name + ">"; value is written as it is.
QString XmlElement(const QString& name, const QString& value);
// A value as XML text: "&", "<" and ">" become entity references.
QString XmlText(const QString& value);
// Formats a host response for a message box: the declaration on its own line, then one
// element a line, elements with children opened and closed on lines of their own and their
// children indented one space further.
QString IndentXml(const QString& text, int level);

// The answers of the host's windows to the patient (p3, p2) and consultation (c3, c2)
// questions, combined: patient is set when it was 0 and both windows agree; the consultation
// is the one of the window showing the patient, or the windows' common or only one.
std::int32_t CombineOpenConsultation(std::int32_t& patient, std::int32_t p3, std::int32_t p2, std::int32_t c3,
                                     std::int32_t c2);

// Asks the host's Consultation Managers for the selected patient (when patient is 0) and the
// open consultation; consultation is 0 when the user gives up.
void FindOpenConsultation(const FilingContext& context, std::int32_t& patient, std::int32_t& consultation);

class AddToRecord {
public:
    explicit AddToRecord(FilingContext context);
    ~AddToRecord();
    AddToRecord(const AddToRecord&) = delete;
    AddToRecord& operator=(const AddToRecord&) = delete;

    // True when the host filed the entry. A patient of 0 is asked of the host and written back.
    bool FileEntry(std::int32_t& patient, const QString& readCode, const QString& readCode2, const QString& comment,
                   const QString& number, const QString& score);

    // The first call (with a read code) builds the message, the second (without one) closes
    // and submits it; true when the host filed it.
    bool AddFilingData(std::int32_t patient, std::int32_t clinician, std::int32_t consultation, const QString& readCode,
                       const QString& readCode2, const QString& comment, const QString& priority, const QString& date,
                       const QString& number, const QString& score);

    // The message being built; empty between filings.
    const QString& filingXml() const { return filingXml_; }

private:
    bool FileSteps(std::int32_t& patient, const QString& readCode, const QString& readCode2, const QString& comment,
                   const QString& number, const QString& score);
    // Lets go of everything the filing holds; `quietly` when the filing already failed.
    void Release(bool quietly);

    FilingContext context_;
    std::shared_ptr<ado::Connection> connection_;
    QString filingXml_;
    std::unique_ptr<hostcom::IHostFiler> filer_;
    std::unique_ptr<hostcom::IHostMessengerDefault> messenger_;
    bool attached_ = false;  // slot 7 called, slot 8 not yet
    bool begun_ = false;     // BeginFiling called, EndFiling not yet
    std::int32_t begunPatient_ = 0, begunConsultation_ = 0;
};

}  // namespace qm
