/*
 * Turns saved letters into PDFs through an installed LibreOffice. LetterPdfs::Make takes one
 * letter at a time: it starts a warm office when first needed and keeps it for the letters that
 * follow. Once that office reports itself unavailable, the reason is kept as a notice, and later
 * letters go to ConvertToPdf or back to the caller, as the fallback says. ConvertToPdf handles a
 * whole batch in one process, working in a temporary folder and saving each finished PDF into
 * place. Failures come back as texts for the user.
 */
#include "server/automation/pdf_output.h"

#include "platform/core/save_file.h"
#include "server/office/warm_office.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>
#include <string_view>

namespace qm {

namespace {

const char kNotInstalled[] = "LibreOffice is not installed (on Debian: apt-get install libreoffice-writer-nogui)";

// QUILLMARKS_PDF_TIME_LIMIT: seconds one letter's conversion may take before its converter is
// stopped (default 60).
int ConvertLimitMs() {
    // `ok` is false when the variable is unset or not a number, so unset, "abc", 0 and -5 all give
    // 60000, while 90 gives 90000.
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QUILLMARKS_PDF_TIME_LIMIT", &ok);
    return ok && seconds > 0 ? seconds * 1000 : 60000;
}

}  // namespace

QString FindLibreOffice() {
    const QString configured = qEnvironmentVariable("QUILLMARKS_SOFFICE");
    // A configured path that cannot be executed gives an empty result; the PATH is not searched
    // instead, so the setting is reported as LibreOffice not being installed.
    if (!configured.isEmpty()) return QFileInfo(configured).isExecutable() ? configured : QString();
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return {};
}

QString PdfBeside(const QString& letter) {
    const QFileInfo info(letter);
    // Only the last suffix is replaced: "recall.2.docx" becomes "recall.2.pdf".
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".pdf"));
}

QString EarlierPdfNote(const QString& letter, const QString& made) {
    const QString beside = PdfBeside(letter);
    // `beside` is already absolute, so only `made` has to be made absolute before the two are
    // compared as text.
    if (!QFileInfo::exists(beside) || (!made.isEmpty() && QFileInfo(made).absoluteFilePath() == beside)) return {};
    return QStringLiteral("%1 beside the letter is from an earlier run and does not match it").arg(QFileInfo(beside).fileName());
}

QString SofficeNotice(const QString& why) {
    return QStringLiteral("PDFs are made by starting LibreOffice for them, since the warm office cannot start: %1").arg(why);
}

QString ConvertToPdf(const QString& office, const QStringList& letters, const QString& outDir, QStringList* written) {
    // The PDFs are made in a folder of this call's own: what LibreOffice left there is what it wrote.
    QTemporaryDir work;
    const QString profile = work.filePath(QStringLiteral("profile"));
    const QString made = work.filePath(QStringLiteral("pdf"));
    if (!work.isValid() || !QDir().mkpath(made) || !office::PrepareProfile(profile, QFileInfo(office).canonicalPath()))
        return QStringLiteral("cannot make a folder for LibreOffice's profile");
    // LibreOffice expects the profile folder as a file URL, not as a plain path.
    QStringList args{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                     QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                     QStringLiteral("pdf"), QStringLiteral("--outdir"), made};
    for (const QString& letter : letters) args << QFileInfo(letter).absoluteFilePath();
    QProcess process;
    // With both channels merged, readAll below also picks up error output for the failure text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(office, args);
    // LibreOffice's start, then a few seconds a letter.
    const int timeoutMs = 120000 + 5000 * static_cast<int>(letters.size());
    // The time limit counts from here: 10 letters get 120000 + 50000 ms, reported as 170 s when it
    // runs out.
    if (!process.waitForStarted()) return QStringLiteral("cannot start %1").arg(office);
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished) {
        process.kill();
        // kill does not wait for the process to end; this does, before the process object and its
        // folder are destroyed.
        process.waitForFinished();
    }
    QStringList missing, unwritable;
    for (const QString& letter : letters) {
        // LibreOffice names its output after the input's base name, so the same name serves to
        // find the PDF in `made` and to place it in outDir.
        const QString name = QFileInfo(letter).completeBaseName() + QStringLiteral(".pdf");
        const QString pdf = QDir(outDir).filePath(name);
        QFile from(QDir(made).filePath(name));
        // A PDF of a converter stopped on the way may be cut short: none of them is put in place.
        if (!finished || !from.open(QIODevice::ReadOnly)) {
            missing << pdf;
            continue;
        }
        const QByteArray bytes = from.readAll();
        // A result other than 0 is an errno value. The loop goes on, so one PDF that cannot be
        // written does not hold back the others.
        if (const int error = platform::SaveFileAtomically(pdf, std::string_view(bytes.constData(), bytes.size()))) {
            unwritable << QStringLiteral("cannot write %1: %2").arg(pdf, QString::fromLocal8Bit(std::strerror(error)));
            continue;
        }
        if (written) *written << pdf;
    }
    // One kind of failure is reported, the timeout first because it leaves every PDF missing. PDFs
    // saved before a write failure stay in place and in `written`, so a returned text does not
    // mean that nothing was made.
    if (!finished) return QStringLiteral("LibreOffice did not finish converting within %1 s").arg(timeoutMs / 1000);
    if (!unwritable.isEmpty()) return unwritable.join(QStringLiteral("; "));
    if (!missing.isEmpty()) {
        const QString said = QString::fromLocal8Bit(process.readAll()).trimmed();
        return QStringLiteral("LibreOffice did not write %1").arg(missing.join(QStringLiteral(", "))) +
               (said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    }
    return {};
}

LetterPdfs::LetterPdfs(Fallback fallback) : fallback_(fallback) {}

// Defined here because the header only declares WarmOffice, and unique_ptr needs the complete type
// to delete it.
LetterPdfs::~LetterPdfs() = default;

LetterPdfs::Made LetterPdfs::Make(const QString& letter) {
    Made made;
    // A set notice_ means the warm office was given up, and it is not started again for this
    // object. When LibreOffice is not found neither member is set, so the next letter looks for it
    // again.
    if (!warm_ && notice_.isEmpty()) {
        office_ = FindLibreOffice();
        if (office_.isEmpty()) {
            made.problem = QLatin1String(kNotInstalled);
            return made;
        }
        // LibreOfficeKit loads the office from the folder its program really lives in
        // (/usr/bin/soffice is a link into /usr/lib/libreoffice/program).
        office::WarmOfficeOptions options;
        options.installDir = QFileInfo(office_).canonicalPath();
        options.convertLimitMs = ConvertLimitMs();
        warm_ = std::make_unique<office::WarmOffice>(std::move(options));
    }
    const QString pdf = PdfBeside(letter);
    if (warm_) {
        const office::WarmOffice::Outcome outcome = warm_->Convert(letter, pdf);
        if (outcome.written) {
            made.pdf = pdf;
            return made;
        }
        // This letter failed but the office is still usable: it is kept for the next letter, and
        // soffice is not tried for this one.
        if (!outcome.unavailable) {
            made.problem = outcome.problem;
            return made;
        }
        // The notice is never empty, as it has fixed wording around the problem, so it reliably
        // blocks another start.
        notice_ = SofficeNotice(outcome.problem);
        warm_.reset();
    }
    if (fallback_ == Fallback::None) {
        made.unavailable = true;
        made.problem = notice_;
        return made;
    }
    QStringList written;
    made.problem = ConvertToPdf(office_, {letter}, QFileInfo(pdf).absolutePath(), &written);
    // Both paths are built from the same folder and base name, so comparing them as text is
    // enough.
    if (written.contains(pdf)) made.pdf = pdf;
    return made;
}

}  // namespace qm
