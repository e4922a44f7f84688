// The host's template folder on its shared drive: the mail-merge data source that converted
// letter templates are attached to (P:\WordProc\TEMPLATE\MMRefer.txt), a header line of the
// fields the host fills and one sample record, as the host writes it before a merge.
#include "host/generate_topics.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace host {

void WriteMailMergeSource(const QString& hostDir) {
    QDir(hostDir).mkpath(QStringLiteral("shared/WordProc/TEMPLATE"));
    QSaveFile f(QDir(hostDir).filePath(QStringLiteral("shared/WordProc/TEMPLATE/MMRefer.txt")));
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write("\"Title\",\"Forename\",\"Surname\",\"Address\",\"DateOfBirth\",\"NHSNumber\"\r\n"
            "\"Mrs\",\"Ann\",\"Sample\",\"1 Mill Lane, Kingsbridge\",\"01/02/1950\",\"999 000 0001\"\r\n");
    f.commit();
}

}  // namespace host
