#pragma once
// One program run to its end, its output captured, for the tests that drive the built programs
// as a person or a script would. The caller prepares the QProcess (environment, working folder,
// standard input) and RunProgram starts it, waits, and kills it when it overstays.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qmtest {

struct ProgramResult {
    int exit = -1;         // the exit code; -1 when it crashed, was killed or never started
    bool crashed = false;  // ended by a signal (or killed for overstaying)
    bool timedOut = false;
    QString out, err;
};

// QM_BIN_DIR/NAME: a program of this build.
inline QString BuiltProgram(const QString& name) { return QStringLiteral(QM_BIN_DIR "/") + name; }

inline ProgramResult RunProgram(QProcess& p, const QString& program, const QStringList& args, int timeoutMs = 120000) {
    ProgramResult r;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        r.timedOut = p.state() != QProcess::NotRunning;
        p.kill();
        p.waitForFinished();
    }
    r.crashed = r.timedOut || p.exitStatus() != QProcess::NormalExit || p.error() == QProcess::FailedToStart;
    if (!r.crashed) r.exit = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    if (r.timedOut) r.err += QStringLiteral("timed out");
    return r;
}

// The same with a QProcess of its own, in this process's environment.
inline ProgramResult RunProgram(const QString& program, const QStringList& args, int timeoutMs = 120000) {
    QProcess p;
    return RunProgram(p, program, args, timeoutMs);
}

}  // namespace qmtest
