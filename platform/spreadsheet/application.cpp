/*
 * Finds the spreadsheet program when the application object is built, records opened workbooks and
 * starts the program to show them. While the application is hidden, opening only checks that the
 * file can be read; becoming visible hands over all recorded paths in one start, and each later
 * workbook gets its own. The caption is read at each start, so it must be set before.
 */
#include "platform/spreadsheet/application.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace spreadsheet {

namespace {

// A name with a slash must itself be an executable file; a bare name is searched for on PATH.
// Empty means not found, which the constructor turns into error 429.
QString ResolveProgram(const QString& name) {
    if (name.contains(QLatin1Char('/'))) {
        QFileInfo info(name);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(name);
}

}  // namespace

Application::Application() {
    QString command = qEnvironmentVariable(kProgramVariable).trimmed();
    if (command.isEmpty()) command = QString::fromLatin1(kDefaultProgram);
    // The default "soffice --calc" gives the program "soffice" and the leading argument "--calc".
    QStringList parts = QProcess::splitCommand(command);
    if (parts.isEmpty()) throw Error(kCannotCreateObject, QStringLiteral("ActiveX component can't create object"));
    program_ = ResolveProgram(parts.takeFirst());
    if (program_.isEmpty())
        throw Error(kCannotCreateObject, QStringLiteral("ActiveX component can't create object"));
    programArguments_ = parts;
}

Workbook& Workbooks::Open(const QString& filename, bool /*updateLinks*/) {
    QFileInfo info(filename);
    QFile file(filename);
    if (filename.isEmpty() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
        throw Error(kApplicationDefined,
                    QStringLiteral("'%1' could not be found or could not be read.").arg(filename));
    }
    file.close();
    // Absolute paths also keep a workbook named like an option from reaching the program as one.
    books_.push_back(std::make_unique<Workbook>(info.absoluteFilePath()));
    if (app_.Visible()) app_.Launch({books_.back()->FullName()});
    return *books_.back();
}

Workbook& Workbooks::Item(int index) {
    if (index < 1 || index > Count())
        throw Error(9, QStringLiteral("Subscript out of range"));
    return *books_[static_cast<size_t>(index - 1)];
}

void Application::SetVisible(bool visible) {
    if (visible && !visible_) {
        // The launch comes before the flag is set, so if it throws the application still counts as
        // hidden and a later call tries again.
        QStringList paths;
        for (int i = 1; i <= workbooks_.Count(); ++i) paths << workbooks_.Item(i).FullName();
        Launch(paths);
    }
    visible_ = visible;
}

void Application::Launch(const QStringList& workbookPaths) {
    QProcess process;
    process.setProgram(program_);
    process.setArguments(programArguments_ + workbookPaths);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing the variable keeps a caption inherited from this process's own environment from
    // reaching the program.
    if (caption_.isEmpty())
        env.remove(QString::fromLatin1(kCaptionVariable));
    else
        env.insert(QString::fromLatin1(kCaptionVariable), caption_);
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw Error(kCannotCreateObject, QStringLiteral("ActiveX component can't create object"));
}

}  // namespace spreadsheet
