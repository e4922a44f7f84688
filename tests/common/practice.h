#pragma once
// A small generated practice for tests that run the engine or the programs against a real host.
#include "host/host.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace qmtest {

// Makes a practice of `patients` in `dir`, as it stood on `today`.
inline void MakePractice(const QString& dir, int patients, const QDate& today = QDate(2026, 1, 1)) {
    host::PracticeOptions options;
    options.patients = patients;
    options.today = today;
    host::CreatePractice(dir, options);
}

// A practice in a folder of its own, for a suite to share: the suite deletes it when done.
inline QTemporaryDir* NewPractice(int patients, const QDate& today = QDate(2026, 1, 1)) {
    auto* dir = new QTemporaryDir;
    MakePractice(dir->path(), patients, today);
    return dir;
}

// Makes p start one of our programs as a user at a terminal without a display would: with the
// practice's registry, no window system (a run would show its windows and wait for a person),
// in workDir, with nothing on standard input.
inline void PrepareProgram(QProcess& p, const QString& practiceDir, const QString& workDir) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), QDir(practiceDir).filePath(QLatin1String(host::kRegistryFile)));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.setStandardInputFile(QProcess::nullDevice());
}

}  // namespace qmtest
