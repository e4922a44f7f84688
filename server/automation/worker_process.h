#pragma once
// A worker process (quillmarks3 run-worker) as the process that started it sees it: the
// many-patient run keeps several, quillmarks3 serve one. The worker reads one JSON request a
// line and answers one JSON line each (worker_protocol.h); whatever it does to itself (a
// crash, a hang, running out of memory) ends only it, and its parent answers for the request
// in hand.
//
// The worker runs in a process group of its own: a Ctrl-C or TERM meant for the parent does
// not cut off the letter under way, and Kill ends the worker with everything it started (the
// spreadsheet, LibreOffice). The parent's event loop delivers the callbacks; they may destroy
// the WorkerProcess.
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>

namespace qm {

class WorkerProcess {
public:
    struct Callbacks {
        // One answer line, parsed (an empty object when the line was not JSON).
        std::function<void(const QJsonObject& answer)> answered;
        // The process ended, or could not start (`crashed` then true); nothing more is delivered.
        std::function<void(int exitCode, bool crashed)> ended;
    };

    // Starts `quillmarks3 run-worker ARGS`. `errors` says where the worker's standard error goes:
    // nowhere (the batch draws its progress bar there) or to the parent's.
    enum class Errors { Discard, Forward };
    WorkerProcess(const QStringList& args, Errors errors, Callbacks callbacks);
    // Kills a worker still running.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    void Send(const QJsonObject& request);
    // No more requests: the worker ends once it has answered the ones it has.
    void CloseInput();
    // Ends the worker and its whole process group at once (SIGKILL).
    void Kill();
    // Waits up to `msecs` for the end (after CloseInput); false when it is still running.
    bool WaitForEnd(int msecs);
    bool running() const;
    QString errorString() const;

private:
    void ReadAnswers();

    // Handed to the event loop for deletion: its signals may still be on their way.
    QProcess* process_;
    QByteArray pending_;
    Callbacks callbacks_;
    std::shared_ptr<bool> alive_;
};

}  // namespace qm
