#pragma once
// The entity lookup: resolves the name at the head of a Quillmark (a mnemonic, an abbreviation
// of one, or a word of a data area's descriptive name) against the host's catalogue of data
// areas (tables entity and format) and fills in where the area's records live and how they print.
#include "platform/ado/ado.h"
#include "server/common/error_reporter.h"

#include <QString>
#include <functional>

namespace qm {

// What the lookup works with: the run's host connection, its error reporter and status lines.
struct EntityLookupContext {
    const ado::ConnectionPtr& HostConnection;
    ErrorReporter& reporter;
    std::function<void(const QString&)> ShowStatus;  // may be empty
    std::function<void(const QString&)> ShowSql;     // may be empty
};

// Resolves `name`. On success: `name` is the mnemonic in lower case ("pf_current" for the
// host's "PF_CURR"), `title` the area's name when it was empty, `dbfName` the area's source file,
// `fieldList` its converted output format, `isClinical` the catalogue's flag; returns true.
// The mnemonic query runs first; the descriptive-name query only when `firstSearchOnly` is
// false (terms of If and Count conditions set it). On failure the arguments are left as they
// were, except that `fieldList` may hold a rejected candidate's list. Faults propagate.
bool FindEntity(EntityLookupContext& ctx, QString& name, QString& title, QString& dbfName,
                QString& fieldList, bool& isClinical, bool firstSearchOnly);

// Runs one format query; on a row sets `fieldList` (converted for `dbfBaseName`) and `name` =
// the format's mnemonic and returns true. The provider's general failure skips the candidate
// silently; any other fault goes to the reporter as "GetEntity".
bool GetEntity(EntityLookupContext& ctx, const QString& sql, QString& name, QString& fieldList,
               const QString& dbfBaseName);

// Text from a Quillmark as an SQL string literal: quoted, single quotes doubled.
QString SqlLiteral(const QString& text);

}  // namespace qm
