/*
 * Opens the host database into a caller's holder and runs SQL over it. ConnectToNelvia turns the
 * failures it catches into a message box and a false result, whereas ExecuteQuery catches nothing
 * and leaves errors to its caller. A query needs a holder that was opened first.
 */
#include "server/automation/host_connection.h"

#include "platform/registry/registry.h"

namespace qm {

bool ConnectToNelvia(ConnectionHolder& holder, ui::MessageBoxes& boxes) {
    const QString title = QStringLiteral("Quillmarks");
    const int style = ui::OKOnly | ui::Critical;
    // Only its presence matters here: the provider reads the directory from the registry itself.
    const QString dataDirectory = registry::GetRegistryValue(registry::HKEY_LOCAL_MACHINE,
                                                             QStringLiteral("Software\\NelviaSystem"),
                                                             QStringLiteral("SystemInformationPath"))
                                      .toLower();
    // A value of blanks counts as missing, and the return comes before the holder is touched.
    if (dataDirectory.trimmed().isEmpty()) {
        boxes.MessageBox(QStringLiteral("Unable to read location of Nelvia data directory from Windows Registry"),
                         title, style);
        return false;
    }
    try {
        // A connection held before is let go here, ahead of the open, so a failed open does not
        // bring it back.
        holder = std::make_shared<ado::Connection>();
        holder->SetConnectionString(kNelviaConnectionString);
        holder->Open(QString(), QString(), -1);
    } catch (const platform::Error& e) {
        boxes.MessageBox(QStringLiteral("Unable to establish connection with Nelvia. ") + e.description() +
                             QStringLiteral("\r\nConnection String = ") + kNelviaConnectionString,
                         title, style);
        return false;
    } catch (const std::exception& e) {
        boxes.MessageBox(QStringLiteral("Unable to establish connection with Nelvia. ") + QString::fromUtf8(e.what()) +
                             QStringLiteral("\r\nConnection String = ") + kNelviaConnectionString,
                         title, style);
        return false;
    }
    return true;
}

ado::RecordsetPtr ExecuteQuery(const ConnectionHolder& holder, const QString& sql,
                               const std::function<void(const QString&)>& showSql) {
    ado::Command command;
    command.SetActiveConnection(holder);
    command.SetCommandText(sql);
    // An empty function tests false and is skipped. Showing comes before Execute, so a statement
    // that throws has already been shown.
    if (showSql) showSql(sql);
    return command.Execute();
}

}  // namespace qm
