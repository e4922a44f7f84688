/*
 * Starts the program's own executable again as a worker and carries JSON lines to and from it over
 * its standard input and output. Output arrives in pieces, is gathered until a line is whole, and
 * each line becomes one call of the answered callback; the end of the process is told once, after
 * the last lines. A callback may destroy the object, so the handlers hold a weak pointer to a
 * shared flag and test it before they touch members.
 */
#include "server/automation/worker_process.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace qm {

WorkerProcess::WorkerProcess(const QStringList& args, Errors errors, Callbacks callbacks)
    : process_(new QProcess), callbacks_(std::move(callbacks)), alive_(std::make_shared<bool>(true)) {
    if (errors == Errors::Forward) {
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    } else {
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        process_->setStandardErrorFile(QProcess::nullDevice());
    }
    // Runs in the child before the program is loaded and makes its process id the id of a new
    // group. Kill depends on this when it signals the negative id.
    process_->setChildProcessModifier([] { setpgid(0, 0); });
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(process_, &QProcess::readyReadStandardOutput, [this, alive] {
        if (alive.lock()) ReadAnswers();
    });
    auto end = [this, alive](int code, bool crashed) {
        // The callback is moved out and cleared before it is called, because it may destroy this
        // object and must not run a second time.
        if (!alive.lock() || !callbacks_.ended) return;
        // Only once: a process that fails to start reports no finish, one that finished no error.
        auto ended = std::move(callbacks_.ended);
        callbacks_.ended = nullptr;
        ended(code, crashed);
    };
    QObject::connect(process_, &QProcess::finished, [this, alive, end](int code, QProcess::ExitStatus status) {
        // The last answers may still wait in the pipe.
        if (alive.lock()) ReadAnswers();
        end(code, status == QProcess::CrashExit);
    });
    QObject::connect(process_, &QProcess::errorOccurred, [this, end](QProcess::ProcessError error) {
        // Told from the event loop: a start that fails at once would otherwise reach the owner
        // before this object is its.
        if (error == QProcess::FailedToStart)
            QMetaObject::invokeMethod(process_, [end] { end(-1, true); }, Qt::QueuedConnection);
    });
    // Started only after the signals are connected, so that an early failure is not missed.
    process_->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("run-worker")} + args);
}

WorkerProcess::~WorkerProcess() {
    // The flag goes first: a failed start already queued on the event loop is not undone by
    // disconnect, and only finds out from the flag that its owner is gone. Deletion is left to the
    // event loop because this destructor may run inside one of the process's own signals.
    alive_.reset();
    process_->disconnect();
    if (process_->state() != QProcess::NotRunning) Kill();
    process_->deleteLater();
}

void WorkerProcess::Send(const QJsonObject& request) {
    // Compact JSON has no raw line breaks, since those inside texts are escaped, so the one added
    // here marks the end of the request.
    process_->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
}

void WorkerProcess::CloseInput() { process_->closeWriteChannel(); }

void WorkerProcess::Kill() {
    // A negative id addresses the whole group. The test for a positive id matters: with 0 the
    // signal would go to the caller's own group.
    if (const qint64 pid = process_->processId(); pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process_->kill();
}

bool WorkerProcess::WaitForEnd(int msecs) {
    // The state is asked first because waitForFinished returns false for a process that has
    // already ended.
    return process_->state() == QProcess::NotRunning || process_->waitForFinished(msecs);
}

bool WorkerProcess::running() const { return process_->state() != QProcess::NotRunning; }

QString WorkerProcess::errorString() const { return process_->errorString(); }

void WorkerProcess::ReadAnswers() {
    // A read may end in the middle of a line; the rest stays here until its line break arrives.
    pending_ += process_->readAllStandardOutput();
    const std::weak_ptr<bool> alive = alive_;
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
        const QJsonObject answer = QJsonDocument::fromJson(pending_.left(end)).object();
        // The line is taken out before the callback, which may destroy this object and the buffer
        // with it.
        pending_.remove(0, end + 1);
        if (callbacks_.answered) callbacks_.answered(answer);
        if (!alive.lock()) return;  // the answer ended this worker's life
    }
}

}  // namespace qm
