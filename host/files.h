#pragma once
// Files of the host data directory other than its database: stored letters (.docx packages
// under the host's own file names), attachments, the two Jet files and the registry file.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace host {

// A minimal word-processor package whose body is the given paragraphs.
QByteArray LetterPackage(const QStringList& paragraphs);
// A zip archive of the given (entry name, bytes) pairs, in memory.
QByteArray ZipPackage(const std::vector<std::pair<QByteArray, QByteArray>>& parts);
void WriteFile(const QString& path, const QByteArray& bytes);

void WriteGqlFile(const QString& path);
void WriteAppointFile(const QString& path);

}  // namespace host
