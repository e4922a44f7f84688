/*
 * Turns letters into PDFs by talking to a child process over its standard input and output, one
 * request line and one answer line at a time. Convert launches a converter through Start when none
 * is running, sends the two URLs, waits in ReadLine, then moves the result from the private
 * temporary folder to its destination. That folder also holds a numbered profile for each launch,
 * and its name carries the process number that RemoveLeftProfiles later reads back. A failed
 * conversion drops the converter only when no answer came, while a failed first launch is
 * remembered and ends all further attempts by that object.
 */
#include "server/office/warm_office.h"

#include "platform/core/save_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace qm::office {

namespace {

const char kProgram[] = "quillmarks-pdf-worker";

// The office's version as its shared configuration names it ("7.4"), or empty.
QByteArray OfficeVersion(const QString& installDir) {
    QFile xcd(QDir(installDir).filePath(QStringLiteral("../share/registry/main.xcd")));
    if (!xcd.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = xcd.readAll();
    const QByteArray name = "oor:name=\"ooSetupVersion\">";
    const qsizetype at = text.indexOf(name);
    if (at < 0) return {};
    const qsizetype from = text.indexOf("<value>", at);
    const qsizetype to = text.indexOf("</value>", from);
    // The distance includes the seven characters of the opening tag, so a value longer than 33
    // bytes is refused. For "<value>7.4</value>" the distance is 10 and the three bytes after the
    // tag are taken.
    if (from < 0 || to < 0 || to - from > 40) return {};
    const QByteArray version = text.mid(from + 7, to - from - 7).trimmed();
    // Written back into XML as it was read: only a plain version number.
    for (const char c : version)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.')) return {};
    return version;
}

// A file URL, every byte outside the plain ones percent-encoded: no tab or line end survives
// into a request line.
QByteArray FileUrl(const QString& path) {
    // A relative path is resolved here against this process's current folder, and a space becomes
    // %20, as in "after%20crash.docx".
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded(QUrl::FullyEncoded);
}

}  // namespace

bool PrepareProfile(const QString& profile, const QString& installDir) {
    if (!QDir().mkpath(profile + QStringLiteral("/user"))) return false;
    const QByteArray version = OfficeVersion(installDir);
    // An unknown version is no failure: the profile folder stays without settings, and the office
    // treats it as new.
    if (version.isEmpty()) return true;
    QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
    if (!settings.open(QIODevice::WriteOnly)) return false;
    settings.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
        "oor:op=\"fuse\"><value>" + version + "</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
        "oor:op=\"fuse\"><value>false</value></prop></item>\n"
        "</oor:items>\n");
    return settings.error() == QFileDevice::NoError;
}

QString PdfWorkerProgram() {
    const QDir bin(QCoreApplication::applicationDirPath());
    // The first candidate that is an executable file wins; a folder of that name does not count.
    for (const QString& candidate : {bin.filePath(QLatin1String(kProgram)),
                                     bin.filePath(QStringLiteral("../") + QStringLiteral(QM_LIBEXEC_RELATIVE) +
                                                  QLatin1Char('/') + QLatin1String(kProgram))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return info.canonicalFilePath();
    }
    return {};
}

namespace {

const QLatin1String kFolderPrefix("quillmarks-office-");

// For process 4321 this gives "quillmarks-office-4321-XXXXXX", whose last six letters
// QTemporaryDir replaces. The number must stay directly behind the prefix and end at a dash,
// because RemoveLeftProfiles parses it from there.
QString FolderTemplate() {
    return QDir(QDir::tempPath()).filePath(kFolderPrefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
}

}  // namespace

void RemoveLeftProfiles(const QString& tempDir) {
    const QDir dir(tempDir);
    for (const QString& name : dir.entryList({kFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden)) {
        bool ok = false;
        // From "quillmarks-office-4321-AbC123" this takes "4321". A name without a number there is
        // left alone, and so are zero and negative values, which kill would take for process
        // groups. Our own number is skipped because this process may have folders in use.
        const pid_t owner = name.mid(kFolderPrefix.size()).section(QLatin1Char('-'), 0, 0).toInt(&ok);
        if (!ok || owner <= 0 || owner == ::getpid()) continue;
        // Only this user's, and only when no process of that number is left to own it (a
        // number taken again by another process keeps its folder until that one is gone too).
        struct stat st {};
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        // lstat looks at the entry itself, so a link put in the folder's place is not taken for a
        // folder.
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH says it
        // is gone; a refusal such as EPERM means it lives under another user, so the folder stays.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        QDir(dir.filePath(name)).removeRecursively();
    }
}

// Our own folder already exists when the clearing runs, and survives it because it carries our
// process number.
WarmOffice::WarmOffice(WarmOfficeOptions options) : options_(std::move(options)), dir_(FolderTemplate()) {
    RemoveLeftProfiles(QDir::tempPath());
}

// The converter must be gone before the members are destroyed, since destroying dir_ removes the
// profile it is using.
WarmOffice::~WarmOffice() { Stop(); }

void WarmOffice::Stop() {
    if (!process_) return;
    // Its input closed, the converter ends by itself; one that does not is killed.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(2000)) {
        process_->kill();
        process_->waitForFinished(2000);
    }
    process_.reset();
}

// A complete line already received is returned even if the converter has since ended or the time
// is up. An empty result therefore means no answer, and timedOut tells a slow converter from an
// ended one.
QString WarmOffice::ReadLine(int limitMs, bool& timedOut) {
    timedOut = false;
    const QDeadlineTimer deadline(limitMs);
    while (!process_->canReadLine()) {
        if (process_->state() != QProcess::Running) return {};
        if (deadline.hasExpired()) {
            timedOut = true;
            return {};
        }
        // Waits last at most a second each, so the state and the deadline are looked at again
        // regularly; a limit of 10000 ms takes ten or more rounds.
        process_->waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
    }
    return QString::fromUtf8(process_->readLine()).trimmed();
}

bool WarmOffice::Start(QString& problem) {
    const QString program = options_.program.isEmpty() ? PdfWorkerProgram() : options_.program;
    if (program.isEmpty()) {
        problem = QStringLiteral("the PDF converter %1 is not installed beside %2")
                      .arg(QLatin1String(kProgram), QCoreApplication::applicationFilePath());
        return false;
    }
    if (!dir_.isValid()) {
        problem = QStringLiteral("cannot make a folder for LibreOffice's profile");
        return false;
    }
    // Every converter a profile of its own: one killed in the middle may leave its profile half
    // written.
    const QString profile = dir_.filePath(QStringLiteral("profile-%1").arg(starts_));
    if (!PrepareProfile(profile, options_.installDir)) {
        problem = QStringLiteral("cannot make LibreOffice's profile in %1").arg(profile);
        return false;
    }
    // Counted before the launch, so a launch that fails counts too: Convert sees 1 after a failed
    // first launch and 2 after a failed replacement. The count also numbers the profiles, from
    // profile-0.
    ++starts_;
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program);
    process_->setArguments({options_.installDir, QString::fromLatin1(FileUrl(profile))});
    // The office's own notes are many and say nothing to the person converting.
    process_->setStandardErrorFile(QProcess::nullDevice());
    process_->start();
    if (!process_->waitForStarted()) {
        problem = QStringLiteral("cannot start %1: %2").arg(program, process_->errorString());
        process_.reset();
        return false;
    }
    bool timedOut = false;
    const QString first = ReadLine(options_.startLimitMs, timedOut);
    if (first == QLatin1String("ready")) return true;
    // The converter's own reason comes first, without the six characters of "error "; otherwise
    // the time limit or an early end is named.
    problem = first.startsWith(QLatin1String("error ")) ? first.mid(6)
              : timedOut ? QStringLiteral("LibreOffice did not start within %1 s").arg(options_.startLimitMs / 1000)
                         : QStringLiteral("LibreOffice ended while starting");
    process_->kill();
    process_->waitForFinished(2000);
    process_.reset();
    return false;
}

WarmOffice::Outcome WarmOffice::Convert(const QString& letter, const QString& pdf) {
    Outcome outcome;
    if (!unavailable_.isEmpty()) {
        outcome.unavailable = true;
        outcome.problem = unavailable_;
        return outcome;
    }
    if (!process_ || process_->state() != QProcess::Running) {
        process_.reset();
        QString problem;
        if (!Start(problem)) {
            // A converter that started before and cannot now is this letter's trouble; one that
            // never started will not start for the next letter either.
            if (starts_ <= 1) {
                // Nothing clears this text again, so later calls return it at once without another
                // launch.
                unavailable_ = problem;
                outcome.unavailable = true;
            }
            outcome.problem = problem;
            return outcome;
        }
    }
    // Each request gets a fresh name, letter-1.pdf first, so a leftover of an earlier letter
    // cannot pass for this one's result. The destination stays untouched until the PDF is
    // complete.
    const QString written = dir_.filePath(QStringLiteral("letter-%1.pdf").arg(++converted_));
    process_->write(FileUrl(letter) + '\t' + FileUrl(written) + '\n');
    bool timedOut = false;
    const QString answer = ReadLine(options_.convertLimitMs, timedOut);
    // A converter that timed out cannot be kept: its late answer would be read as the answer to
    // the next letter.
    if (answer.isEmpty()) {
        // Hung or dead: this one goes, the next letter starts another.
        process_->kill();
        // Waiting for its end comes before the removal, so that it no longer writes the file being
        // removed.
        process_->waitForFinished(2000);
        process_.reset();
        QFile::remove(written);
        outcome.problem = timedOut ? QStringLiteral("LibreOffice did not convert the letter within %1 s and was stopped")
                                         .arg(options_.convertLimitMs / 1000)
                                   : QStringLiteral("LibreOffice ended while converting the letter");
        return outcome;
    }
    // A refusal costs only this letter; the converter goes on reading requests and is kept.
    if (answer != QLatin1String("ok")) {
        QFile::remove(written);
        outcome.problem = answer.startsWith(QLatin1String("error ")) ? answer.mid(6) : answer;
        return outcome;
    }
    QFile made(written);
    // An "ok" alone is not enough: the file must be there to be read.
    if (!made.open(QIODevice::ReadOnly)) {
        outcome.problem = QStringLiteral("LibreOffice wrote no PDF");
        return outcome;
    }
    const QByteArray bytes = made.readAll();
    made.close();
    QFile::remove(written);
    if (const int error = platform::SaveFileAtomically(pdf, std::string_view(bytes.constData(), bytes.size()))) {
        outcome.problem = QStringLiteral("cannot write %1: %2").arg(pdf, QString::fromLocal8Bit(std::strerror(error)));
        return outcome;
    }
    // Reached only after the save reported no error; every earlier return leaves written false.
    outcome.written = true;
    return outcome;
}

}  // namespace qm::office
