#include "server/automation/pdf_output.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace qm {

QString FindLibreOffice() {
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return {};
}

QString ConvertToPdf(const QString& office, const QStringList& letters, const QString& outDir) {
    QTemporaryDir profile;
    if (!profile.isValid()) return QStringLiteral("cannot make a folder for LibreOffice's profile");
    QStringList args{QStringLiteral("-env:UserInstallation=") +
                         QUrl::fromLocalFile(profile.filePath(QStringLiteral("profile"))).toString(),
                     QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                     QStringLiteral("pdf"), QStringLiteral("--outdir"), outDir};
    for (const QString& letter : letters) args << QFileInfo(letter).absoluteFilePath();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(office, args);
    // A first start of LibreOffice makes its profile; a batch takes longer.
    const int timeoutMs = 120000 + 5000 * static_cast<int>(letters.size());
    if (!process.waitForStarted()) return QStringLiteral("cannot start %1").arg(office);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("LibreOffice did not finish converting within %1 s").arg(timeoutMs / 1000);
    }
    QStringList missing;
    for (const QString& letter : letters) {
        const QString pdf = QDir(outDir).filePath(QFileInfo(letter).completeBaseName() + QStringLiteral(".pdf"));
        if (!QFileInfo::exists(pdf)) missing << pdf;
    }
    if (!missing.isEmpty())
        return QStringLiteral("LibreOffice did not write %1: %2")
            .arg(missing.join(QStringLiteral(", ")), QString::fromLocal8Bit(process.readAll()).trimmed());
    return {};
}

}  // namespace qm
