/*
 * Settles what a command needs before it fills anything: the patient id, the template's kind, the
 * filled copy's name, the environment's settings and a usable host. File problems travel as text,
 * where an empty string means none; host problems carry a status that becomes the exit status.
 * TemplateProblem and FilledCopyPath build on the smaller file helpers, and HostPreflight only
 * adds the printing to what CheckHost finds.
 */
#include "server/automation/command_options.h"

#include "platform/ado/ado.h"
#include "platform/core/terminal_text.h"
#include "platform/registry/registry.h"
#include "server/automation/host_connection.h"
#include "server/automation/quillmarks3.h"

#include <QDir>
#include <QProcessEnvironment>
#include <limits>

namespace qm {

void AddPatientOption(platform::CommandLine& cli) {
    cli.Option({QStringLiteral("patient")}, QStringLiteral("ID"),
               platform::WholeNumber(1, std::numeric_limits<std::int32_t>::max(),
                                     QStringLiteral("a patient id (a whole number from 1)")));
}

std::int32_t PatientOption(const platform::CommandLine& cli) {
    // The option accepts nothing below 1 or above the 32-bit maximum, so the cast loses nothing
    // and 0 cannot be mistaken for a given id.
    return static_cast<std::int32_t>(cli.Whole(QStringLiteral("patient")).value_or(0));
}

bool IsTemplateFile(const QFileInfo& file) {
    static const QStringList kinds = {QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dotx"),
                                      QStringLiteral("dotm")};
    // Just the part after the last dot counts, in either letter case: Referral.v2.DOCX passes.
    return kinds.contains(file.suffix().toLower());
}

QString FilledSuffix(const QFileInfo& templateFile) {
    QString suffix = templateFile.suffix();
    // Three letters are replaced and the rest is kept: dotm gives docm, DOTX gives docX, and docx
    // passes through as it is.
    if (suffix.startsWith(QLatin1String("dot"), Qt::CaseInsensitive)) suffix.replace(0, 3, QStringLiteral("doc"));
    return suffix;
}

QString FilledCopyPath(const QString& templatePath, std::int32_t filledFor) {
    const QFileInfo info(templatePath);
    // completeBaseName drops the last extension alone: /t/recall.v2.dotx for patient 7 gives
    // /t/recall.v2-filled-7.docx.
    return info.absoluteDir().filePath(
        QStringLiteral("%1-filled-%2.%3").arg(info.completeBaseName()).arg(filledFor).arg(FilledSuffix(info)));
}

QString FileNameProblem(const QString& path) {
    if (!path.contains(QChar::ReplacementCharacter)) return QString();
    return QStringLiteral("the file name %1 is not valid UTF-8; rename the file").arg(path);
}

QString TemplateProblem(const QString& path) {
    // Tested first, because a damaged name would otherwise be reported as an unreadable file,
    // which hides the cause.
    if (const QString problem = FileNameProblem(path); !problem.isEmpty()) return problem;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) return QStringLiteral("cannot read the template %1").arg(path);
    if (!IsTemplateFile(info))
        return QStringLiteral("%1 is not a word-processor document (.docx, .docm, .dotx, .dotm)").arg(path);
    return QString();
}

RunSettings SettingsFromEnvironment() {
    const auto env = QProcessEnvironment::systemEnvironment();
    RunSettings settings;
    // An unset variable leaves the password as RunSettings starts it, while one set to nothing
    // still overwrites it.
    if (env.contains(QStringLiteral("QUILLMARKS_TEMPLATE_PASSWORD")))
        settings.protectionPassword = env.value(QStringLiteral("QUILLMARKS_TEMPLATE_PASSWORD"));
    settings.developerDomain = env.value(QStringLiteral("QUILLMARKS_DEVELOPER_DOMAIN"));
    settings.developerUser = env.value(QStringLiteral("QUILLMARKS_DEVELOPER_USER"));
    return settings;
}

// `open` is written on success alone; after a problem the caller's pointer keeps what it held.
HostProblem CheckHost(std::int32_t patient, std::shared_ptr<ado::Connection>* open) {
    if (HostDataDirectory().isEmpty())
        return {1, QStringLiteral("no Nelvia host is configured: the registry (%1) has no SystemInformationPath; "
                                  "make one with 'quillmarks3 demo' or 'quillmarks-host create DIR' and set "
                                  "QUILLMARKS_REGISTRY")
                       .arg(registry::RegistryFilePath())};
    try {
        auto connection = std::make_shared<ado::Connection>();
        connection->SetConnectionString(kNelviaConnectionString);
        connection->Open(QString(), QString(), -1);
        bool found = true;
        // For patient 0 no query runs, and opening the database is the whole check.
        if (patient > 0) {
            const ado::RecordsetPtr rs = ExecuteQuery(
                connection, QStringLiteral("SELECT entity_id FROM patient WHERE entity_id = %1").arg(patient));
            // A recordset that did not open counts as no such patient, and Eof is not asked of it.
            found = rs->State() == ado::adStateOpen && !rs->Eof();
            if (rs->State() == ado::adStateOpen) rs->Close();
        }
        // A connection handed over stays open and is the caller's to close; otherwise it is closed
        // here.
        if (open && found) *open = connection;
        else connection->Close();
        if (!found) return {2, QStringLiteral("no patient %1 in the host").arg(patient)};
    } catch (const platform::Error& e) {
        return {1, QStringLiteral("cannot use the Nelvia host: %1").arg(e.description())};
    }
    return {};
}

int HostPreflight(const QString& command, std::int32_t patient, std::shared_ptr<ado::Connection>* open) {
    const HostProblem problem = CheckHost(patient, open);
    if (problem.status != 0)
        platform::PrintText(stderr, QStringLiteral("%1: %2\n").arg(command, platform::ForTerminal(problem.message)));
    return problem.status;
}

}  // namespace qm
