#pragma once
// The Quillmarks3 object on the session bus: its five methods with the arguments checked, one
// call at a time (a call that arrives while another runs waits its turn), and every failure
// answered as a bus error carrying the engine's number and description. Each run and filing
// gets its own Quillmarks3 object, as the command line's do; the builder and updater windows
// share one that outlives the call that showed them.
#include "platform/ui/console_ui.h"
#include "platform/ui/qt_run_ui.h"
#include "server/automation/run_state.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDate>
#include <cstdint>
#include <deque>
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
};

class Quillmarks3Service : public QDBusVirtualObject {
    Q_OBJECT
public:
    explicit Quillmarks3Service(ServiceOptions options, QObject* parent = nullptr);
    ~Quillmarks3Service() override;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // Refuses the calls still waiting and any that arrive later (the service is stopping).
    void Stop();

private:
    struct Call {
        QDBusMessage message;
        QDBusConnection connection;
    };
    struct Windows;

    void Enqueue(Call call);
    void RunNext();
    // The reply to one call: its answer or its bus error.
    QDBusMessage Answer(const QDBusMessage& call);
    QDBusMessage QuillmarksRun(const QDBusMessage& call);
    QDBusMessage AddToPtRecord(const QDBusMessage& call);
    QDBusMessage ShowWindow(const QDBusMessage& call, bool helper);
    QDBusMessage CloseHelper(const QDBusMessage& call);

    ServiceOptions options_;
    std::deque<Call> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::unique_ptr<Windows> windows_;
};

}  // namespace qm::bus
