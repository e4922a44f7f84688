#pragma once
// A nelvia_filer message as the stand-in filer reads it: checked against NelviaFiler.xsd and
// taken apart by libxml2 in the quillmarks-xsd plugin (filer_message_xml.cpp), so that only a
// filing loads libxml2. An element the message lacks reads as a null text.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace hostcom {

struct FilingEntry {
    bool process = true;
    QString readCode;
    std::optional<QString> numResult, numeric1, readCode2, text, priority;
};

// The consultation element: a new consultation for the message's entries.
struct FilingConsultation {
    QString clinicianId, date, startTime, endTime, type;
};

struct FilingMessage {
    QString patientId;
    std::vector<FilingEntry> entries;
    std::optional<FilingConsultation> consultation;
    QString clinicianId;  // the message's own clinician (when it names no consultation)
};

// Reads `message` into `read`: nothing when it is a valid message, otherwise the faults found,
// one an item, each with its line number. Throws platform::Error when the plugin is missing.
std::optional<QStringList> ReadFilingMessage(const QString& message, FilingMessage& read);

}  // namespace hostcom
