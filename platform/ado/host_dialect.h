#pragma once
// The host's SQL dialect, translated for SQLite before a query is prepared.
//
// The host's provider accepts T-SQL-like text: dbo.-prefixed functions, `alias = expr`
// select items, TOP n, DATEADD(Year, ...), LEFT( / RIGHT( / ISNULL( / LEN(, "+" joining
// texts, dates written dd/mm/yyyy and compared with date columns, and unqualified column
// names that two joined tables share (the host takes the first table's). The rewrite works
// on tokens (string literals, identifiers, brackets), never on raw text, so a string
// literal always reaches SQLite exactly as written - except a dd/mm/yyyy literal that is
// compared with a date column, which becomes its ISO form.
#include <QHash>
#include <QSet>
#include <QString>

namespace ado {

// What the rewrite needs to know about the database: the columns of every table and view
// (lower case) and which column names are declared DATE / DATETIME.
struct SchemaInfo {
    QHash<QString, QSet<QString>> columns;
    QSet<QString> dateColumns;
};

// Returns the SQLite text of one host query. Throws ado::Error (general failure) for forms
// the provider refuses: the table-function form OPENTABLE(...), impossible date literals.
QString RewriteHostSql(const QString& text, const SchemaInfo& schema);

}  // namespace ado
