#pragma once
// What the quillmarks3 commands that work on a template and a patient (run, file, builder)
// share on their command line: the --patient and --today options, the one TEMPLATE argument
// and its kind, the settings read from the environment, and the checks made before anything
// is opened or written.
#include "platform/core/command_line.h"
#include "server/automation/run_state.h"
#include "server/common/clock.h"

#include <QFileInfo>
#include <QString>
#include <cstdint>
#include <optional>

namespace qm {

// --patient ID: a host patient id from 1.
void AddPatientOption(platform::CommandLine& cli);
// The id given, 0 when none was (the host is then asked which patient is selected).
std::int32_t PatientOption(const platform::CommandLine& cli);

// A word-processor document the engine opens: .docx, .docm, .dotx or .dotm.
bool IsTemplateFile(const QFileInfo& file);
// Why `path` cannot be used as a template (not readable, not a document); empty when it can.
QString TemplateProblem(const QString& path);
// The extension of a template's filled copy: a filled template is a letter, so .dotx and .dotm
// fill into .docx and .docm.
QString FilledSuffix(const QFileInfo& templateFile);
// Where quillmarks3 serve saves a template's copy filled for a patient: beside the template,
// TEMPLATE-filled-ID with the filled suffix. Named for the patient, so that callers filling one
// template for different patients never receive each other's letters.
QString FilledCopyPath(const QString& templatePath, std::int32_t filledFor);
// A name whose bytes were not UTF-8 arrives with replacement characters: it would name another
// file. The refusal, or empty.
QString FileNameProblem(const QString& path);

// The run settings the environment gives (template password, developer's machine).
RunSettings SettingsFromEnvironment();

// The clock a command runs by: the system's, or the date of --today.
class CommandClock {
public:
    explicit CommandClock(std::optional<QDate> today) {
        if (today) fixed_.emplace(*today);
    }
    const Clock& clock() const { return fixed_ ? static_cast<const Clock&>(*fixed_) : system_; }

private:
    SystemClock system_;
    std::optional<FixedClock> fixed_;
};

// Before a command touches the host: the registry names a host data directory whose database
// opens, and `patient` (when not 0) is one of its patients. Prints one line prefixed by
// `command` and returns the exit status (1: no usable host, 2: no such patient), or 0 when the
// command may go on. Nothing is written. With `open`, the connection the check made is kept
// there for the command (opening the host's database again would cost as much as the check).
int HostPreflight(const QString& command, std::int32_t patient, std::shared_ptr<ado::Connection>* open = nullptr);
// The same checks, answered rather than printed: status 0 and no message when the host is usable.
struct HostProblem {
    int status = 0;
    QString message;
};
HostProblem CheckHost(std::int32_t patient, std::shared_ptr<ado::Connection>* open = nullptr);

}  // namespace qm
