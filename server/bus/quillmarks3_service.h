#pragma once
// The Quillmarks3 object on the session bus: its five methods with the arguments checked, one
// call at a time (a call that arrives while another runs waits its turn), and every failure
// answered as a bus error carrying the engine's number and description.
//
// Runs and filings are done by a worker process (quillmarks3 run-worker, worker_protocol.h),
// kept warm between calls: a template that crashes or hangs the engine costs its own call an
// error reply, never the service. A call the worker has not answered within the time limit is
// stopped with its worker; a worker that ends (crash, time limit) is replaced. The builder and
// updater windows live in the service itself, each on one object that outlives the call that
// showed it.
#include "platform/ui/console_ui.h"
#include "platform/ui/qt_run_ui.h"
#include "server/automation/run_state.h"
#include "server/automation/worker_process.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDate>
#include <QJsonObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace qm::bus {

inline constexpr char kServiceName[] = "org.quillmarks.Quillmarks3";
inline constexpr char kObjectPath[] = "/org/quillmarks/Quillmarks3";
inline constexpr char kInterfaceName[] = "org.quillmarks.Quillmarks3";
inline constexpr char kErrorName[] = "org.quillmarks.Quillmarks3.Error";

// Failure numbers of the service's own checks, in the automation codes callers know.
inline constexpr std::int64_t kInvalidArgument = 0x80070057;
inline constexpr std::int64_t kFileNotFound = 0x80070002;

// The interface description as installed (a <node> holding the one interface).
QString InterfaceXml();

// A bus error's message: the number (automation codes in hex, small numbers in decimal), a
// colon and the description on one line.
QString BusErrorMessage(std::int64_t number, const QString& description);

struct ServiceOptions {
    ui::WindowChoice windows = ui::WindowChoice::Automatic;
    ui::ConsoleOptions console;
    std::optional<QDate> today;
    RunSettings settings;
    // How long a run or filing may take before it is stopped; 0: no limit.
    int timeLimitSeconds = 300;
};

class Quillmarks3Service : public QDBusVirtualObject {
    Q_OBJECT
public:
    explicit Quillmarks3Service(ServiceOptions options, QObject* parent = nullptr);
    ~Quillmarks3Service() override;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // Refuses at once the calls still waiting and any that arrive later (the service is
    // stopping); the call in hand goes on. `stopped` runs once no call is in hand.
    void Stop(std::function<void()> stopped);
    // Stops the call in hand as well: its worker is killed and its caller told the service is
    // stopping.
    void Abandon();

private:
    struct Call {
        QDBusMessage message;
        QDBusConnection connection;
    };
    struct Windows;

    void Enqueue(Call call);
    void RunNext();
    void Reply(const Call& call, const QDBusMessage& reply);
    // Hands a run or filing to the worker; false (with the call answered) when its arguments
    // are refused.
    bool HandToWorker(const Call& call);
    void StartWorker();
    void WorkerAnswered(const QJsonObject& answer);
    void WorkerEnded(bool crashed);
    // The call in hand is answered: the next may run.
    void Finished(const QDBusMessage& reply);
    // The reply to one call the service answers itself: its answer or its bus error.
    QDBusMessage Answer(const QDBusMessage& call);
    QDBusMessage ShowWindow(const QDBusMessage& call, bool helper);
    QDBusMessage CloseHelper(const QDBusMessage& call);

    ServiceOptions options_;
    std::deque<Call> queue_;
    std::optional<Call> inHand_;  // the call the worker is on
    bool busy_ = false;  // answering a call itself: its window lets events through meanwhile
    bool stopping_ = false;
    bool timedOut_ = false;
    std::function<void()> stopped_;
    std::unique_ptr<WorkerProcess> worker_;
    QTimer timeLimit_;
    std::unique_ptr<Windows> windows_;
};

}  // namespace qm::bus
