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

#include <functional>
#include <optional>

namespace ado {

// What the rewrite needs to know about the database: the columns of every table and view
// (lower case) and which column names are declared DATE / DATETIME. Either is given whole, or
// read on first need through the loaders: a table's columns when a query names the table, the
// date columns when a query holds a date literal. Reading every table's columns when a
// connection opened cost more than most letters' queries.
struct SchemaInfo {
    QHash<QString, QSet<QString>> columns;
    QSet<QString> dateColumns;

    // Fills in one table's columns (an empty set for a name that is no table).
    std::function<QSet<QString>(const QString& table)> loadColumns;
    // Gives every date column.
    std::function<QSet<QString>()> loadDateColumns;

    // The columns of a table (lower-case name); null when it has none.
    const QSet<QString>* Columns(const QString& table) const;
    bool IsDateColumn(const QString& name) const;

private:
    mutable QHash<QString, QSet<QString>> loaded_;
    mutable std::optional<QSet<QString>> loadedDates_;
};

// Returns the SQLite text of one host query. Throws ado::Error (general failure) for forms
// the provider refuses: the table-function form OPENTABLE(...), impossible date literals.
QString RewriteHostSql(const QString& text, const SchemaInfo& schema);

}  // namespace ado
