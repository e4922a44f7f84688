/*
 * Builds a throwaway host for each test. The catalogue database is written once and copied into
 * the host's own temporary directory, where a connection is opened on it with a fixed clock. Tests
 * then add rows through Exec, build a document body from the XML helpers, select its red marker
 * and pass a context to the code under test.
 */
#include "server/records/tests/records_fixture.h"

#include "host/catalogue.h"
#include "host/host.h"
#include "host/sqlite_db.h"

#include <QFile>

namespace rectest {

namespace {
// The schema and catalogue are written once per test program and copied for each test.
QString CatalogueDatabase() {
    // The directory must be declared before the path, whose initialiser uses it; both last until
    // the program ends.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("catalogue.db"));
        host::CreateHostDatabase(p);
        host::Database db(p);
        // One transaction, unsynced: a throwaway copy need not survive a crash, and a sync per
        // catalogue row made this most of a test's time.
        db.Exec("PRAGMA synchronous = OFF");
        db.Exec("BEGIN");
        host::WriteCatalogue(db);
        db.Exec("COMMIT");
        // The database object closes on return, before the first copy is made.
        return p;
    }();
    return path;
}
}  // namespace

RecordsHost::RecordsHost(QDate today) : clock(today.startOfDay()) {
    const QString path = dir.filePath(QLatin1String(ado::kHostDatabaseFileName));
    // QFile::copy does not overwrite, so an existing target also ends here.
    if (!QFile::copy(CatalogueDatabase(), path)) throw std::runtime_error("cannot copy the catalogue database");
    connection = std::make_shared<ado::Connection>();
    // The data source is the directory, not the database file.
    connection->SetConnectionString(QStringLiteral("Provider=NelOLEDB;Data Source=") + dir.path());
    // The lambda keeps a pointer to this host, so the connection must not ask for the time after
    // the host is gone.
    connection->SetNow([this] { return clock.Now(); });
    connection->Open();
}

// Uses its own short-lived database handle, separate from the connection under test.
void RecordsHost::Exec(const QString& sql) {
    host::Database db(dir.filePath(QLatin1String(ado::kHostDatabaseFileName)));
    db.Exec(sql);
}

wordproc::Document& RecordsHost::OpenBody(const std::string& bodyXml) {
    const QString path = dir.filePath(QStringLiteral("t%1.docx").arg(app.Documents().Count()));
    wptest::writeZip(path, wptest::basicDocx(bodyXml));
    return app.Documents().Open(path);
}

// The search has no text and matches on colour alone, from the top of the document. 255 is the
// FF0000 of the XML, as Word keeps red in the low byte.
void RecordsHost::SelectRedText() {
    wordproc::Selection& sel = app.Selection();
    sel.SetRange(0, 0);
    wordproc::Find& find = sel.Find();
    find.ClearFormatting();
    find.SetText(QString());
    find.SetFormat(true);
    find.Font().SetColor(255);
    if (!find.Execute()) throw std::runtime_error("no red text in the fixture document");
}

qm::RecordsContext RecordsHost::Context(std::int32_t patId, const QString& excluded) {
    return {app, qm::DetailsContext{connection, patId, patient, practice, windows, reporter, clock}, excluded};
}

// Both callbacks use this host's windows, so it must outlive the result.
qm::EntityLookupContext RecordsHost::Lookup() {
    return {connection, reporter, [this](const QString& t) { windows.ShowStatus(t); },
            [this](const QString& t) { windows.ShowSql(t); }};
}

std::vector<QString> RecordsHost::SqlLines() const { return ui.Lines(ui::ProgressChange::Sql); }

std::string Para(const std::string& text, const std::string& color) { return wptest::para(text, color); }

// A table cell must hold at least one paragraph, so empty text still writes one.
std::string Cell(const std::string& text, const std::string& color) {
    return "<w:tc>" + (text.empty() ? std::string("<w:p/>") : wptest::para(text, color)) + "</w:tc>";
}

std::string Row(std::initializer_list<std::string> cells) {
    std::string out = "<w:tr>";
    for (const auto& c : cells) out += c;
    return out + "</w:tr>";
}

// The column count has to be given to match the cells in each row; it is not checked.
std::string Table(std::initializer_list<std::string> rows, int columns) {
    std::string out = "<w:tbl><w:tblGrid>";
    for (int i = 0; i < columns; ++i) out += "<w:gridCol/>";
    out += "</w:tblGrid>";
    for (const auto& r : rows) out += r;
    return out + "</w:tbl>";
}

}  // namespace rectest
