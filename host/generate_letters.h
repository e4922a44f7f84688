#pragma once
// The stored letters and attachments of the stand-in host: real word-processor letters with a
// letterhead, a logo picture and a results table, and attachment files of several kinds. Each
// distinct file is built once and its bytes reused for every patient who has one.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace host {

struct ClinicLetterText {
    QString clinic;                                   // the letterhead
    QString address;                                  // under it
    QString heading;                                  // "Re: ..." or the letter's subject
    QStringList paragraphs;
    std::vector<std::pair<QString, QString>> results;  // a two-column table when not empty
    QString signature;
};

QByteArray ClinicLetterPackage(const ClinicLetterText& text);
QByteArray LogoPng();                       // a small clinic logo
QByteArray PdfDocument(const QString& line);  // a one-page PDF showing the line

// The bytes of stored letter kind 0-3 of the generated patients (built on first use).
const QByteArray& StoredLetter(int kind);
// The bytes of a generated attachment by its extension ("pdf", "txt", "png", "docx").
const QByteArray& StoredAttachment(const QString& extension);

}  // namespace host
