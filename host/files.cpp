/*
 * Builds letter packages in memory, writes byte arrays to disk and fills two small SQLite
 * databases with fixed lists. LetterPackage turns paragraphs into the parts of a word-processor
 * document and hands them to ZipPackage; neither touches the disk, so saving the result is a
 * separate call to WriteFile. The two database writers delete any earlier file first, because
 * their CREATE TABLE would fail on it, and then add tables and rows in one transaction.
 */
#include "host/files.h"

#include "host/host.h"
#include "host/sqlite_db.h"
#include "platform/zip/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace host {

namespace {
// The ampersand must go first. Replaced last, it would also hit the entities just made, and a
// less-than sign would end up as &amp;lt;. Quotes stay as they are, so the result suits element
// text, not attribute values.
QString XmlEscape(const QString& text) {
    QString out = text;
    out.replace('&', QLatin1String("&amp;")).replace('<', QLatin1String("&lt;")).replace('>', QLatin1String("&gt;"));
    return out;
}
}  // namespace

QByteArray LetterPackage(const QStringList& paragraphs) {
    QByteArray body;
    for (const QString& p : paragraphs)
        body += "<w:p><w:r><w:t xml:space=\"preserve\">" + XmlEscape(p).toUtf8() + "</w:t></w:r></w:p>";
    // The main part's name occurs three times, as the Override's PartName, as the relationship's
    // Target and as the entry name; they have to change together, or a reader cannot find the
    // body.
    return ZipPackage({
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
             "<w:sectPr/></w:body></w:document>"},
    });
}

QByteArray ZipPackage(const std::vector<std::pair<QByteArray, QByteArray>>& parts) {
    std::string out;
    platform::zip::Writer zip(out);
    for (const auto& part : parts)
        if (!zip.addDeflated(std::string_view(part.first), std::string_view(part.second), 6))
            throw Error(QStringLiteral("cannot build a letter package"));
    // finish writes the archive's directory, so `out` is no readable zip until it has succeeded.
    if (!zip.finish()) throw Error(QStringLiteral("cannot build a letter package"));
    return QByteArray::fromStdString(out);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    // A folder that cannot be made is not reported here; it shows up as the open failing below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

void WriteGqlFile(const QString& path) {
    QFile::remove(path);
    Database db(path);
    db.Exec("BEGIN");
    db.Exec("CREATE TABLE CDSSSearches (id INTEGER PRIMARY KEY, Name VARCHAR(60), ReminderText VARCHAR(255))");
    Statement ins(db.handle(), "INSERT INTO CDSSSearches(id, Name, ReminderText) VALUES(?,?,?)");
    const char* searches[][2] = {
        {"Diabetes HbA1c", "Diabetes: no HbA1c recorded in the last 12 months"},
        {"Flu at risk", "Seasonal influenza vaccination due"},
        {"Asthma review", "Asthma: annual review overdue"},
        {"BP five years", "Blood pressure not recorded in the last five years"},
        {"Smoking status", "Smoking status not recorded in the last two years"},
        {"CHD statin", "Coronary heart disease: not on a statin - consider lipid lowering therapy"},
        {"Pneumococcal", "Pneumococcal vaccination due (aged 65 or over)"},
        {"Audit long text",
         "Clinical audit: patient is on the practice's high-risk medicines register and needs a blood test and "
         "medication review before further repeat prescriptions of the monitored drug are authorised"},
    };
    int id = 1;
    // Ids follow list order from 1, so a search put in the middle renumbers those after it. The
    // generator's reminders use 1 to 4 and 8 as their source.
    for (const auto& s : searches) ins.Run({id++, s[0], s[1]});
    db.Exec("COMMIT");
}

void WriteAppointFile(const QString& path) {
    QFile::remove(path);
    Database db(path);
    db.Exec("BEGIN");
    db.Exec("CREATE TABLE Owners (id INTEGER PRIMARY KEY, Description VARCHAR(80));"
            "CREATE TABLE SlotTypes (id INTEGER PRIMARY KEY, Description VARCHAR(80));");
    Statement owner(db.handle(), "INSERT INTO Owners(id, Description) VALUES(?,?)");
    const char* owners[] = {"DR ALAN HARTLEY", "DR PRIYA RAMAN", "DR SUSAN OKAFOR", "DR TOM FIELDING",
                            "DR HELEN MARSH", "SISTER JANE DOYLE", "NURSE MARK EVANS", "HCA LISA PATEL"};
    int id = 1;
    for (const char* o : owners) owner.Run({id++, o});
    // The named owners take 1 to 8 and the rooms 11 and 12. Generator::Appointments draws its
    // owners from exactly those two ranges, so the numbers here and there must agree.
    owner.Run({11, "TREATMENT ROOM"});
    owner.Run({12, "PHLEBOTOMY CLINIC - MILLBROOK"});
    Statement type(db.handle(), "INSERT INTO SlotTypes(id, Description) VALUES(?,?)");
    const char* types[] = {"ROUTINE APPOINTMENT", "URGENT APPOINTMENT", "TELEPHONE CONSULTATION",
                           "NURSE CLINIC", "DIABETIC REVIEW", "BLOOD TEST", "BABY CLINIC", "HOME VISIT"};
    // The count restarts for the second table. ROUTINE APPOINTMENT gets id 1 and appears in the
    // generated slots as 4, since they store the type plus three.
    id = 1;
    for (const char* t : types) type.Run({id++, t});
    db.Exec("COMMIT");
}

}  // namespace host
