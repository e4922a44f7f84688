#pragma once
// A small generated practice for tests that run the engine or the programs against a real host.
#include "host/host.h"
#include "tests/common/scoped_env.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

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

// A practice a whole suite (or test program) shares, with the registry pointing the engine at it
// while it is open: Open in the suite's set-up, Close in its tear-down.
class SharedPractice {
public:
    void Open(int patients, const QDate& today = QDate(2026, 1, 1)) {
        dir_.reset(NewPractice(patients, today));
        registry_ = std::make_unique<ScopedEnv>("QUILLMARKS_REGISTRY", QDir(dir_->path()).filePath(QLatin1String(host::kRegistryFile)));
    }
    void Close() {
        registry_.reset();
        dir_.reset();
    }
    QString path() const { return dir_ ? dir_->path() : QString(); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScopedEnv> registry_;
};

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
