#pragma once
// The host's Jet files, opened read-only from the host's data directory, and the small helpers
// the in-memory sources share.
#include "platform/ado/ado.h"
#include "platform/dao/dao.h"

#include <QString>

namespace qm::sources {

// Opens `fileName` ("GQL.mdb", "Appoint0.mdb") in the directory the registry names as the host's
// SystemInformationPath, through the one database engine of the process.
dao::DatabasePtr OpenHostJetFile(const QString& fileName);

// An in-memory field shaped like a query's field: same name, type and size, nullable, updatable.
void AppendFieldLike(ado::Recordset& target, const ado::Field& field);

}  // namespace qm::sources
