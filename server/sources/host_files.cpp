/*
 * Finds the host's data directory in the registry at each call to open a Jet file there, and
 * copies a query field's shape onto a recordset still being built.
 */
#include "server/sources/host_files.h"

#include "platform/registry/registry.h"

#include <QDir>

namespace qm::sources {

dao::DatabasePtr OpenHostJetFile(const QString& fileName) {
    const QString dataDirectory = registry::GetRegistryValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\NelviaSystem"),
                                                             QStringLiteral("SystemInformationPath"));
    static dao::DBEngine engine;
    // The flags ask for shared, not exclusive, access and for read-only.
    return engine.OpenDatabase(QDir(dataDirectory).filePath(fileName), false, true);
}

void AppendFieldLike(ado::Recordset& target, const ado::Field& field) {
    target.Fields().Append(field.Name(), field.Type(), field.DefinedSize(), ado::adFldUpdatable | ado::adFldMayBeNull);
}

}  // namespace qm::sources
