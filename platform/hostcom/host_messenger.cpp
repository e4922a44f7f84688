/*
 * Keeps the simulated host's state in one JSON file and answers window messages from it.
 * LoadHostState validates the file and SaveHostState rewrites it whole; the functions that change
 * something load, edit and save in one call. HostMessenger holds only the data directory and reads
 * the file again at each query, so it sees what another process has saved. Message ids are
 * computed from names alone, so separate processes agree on them without sharing anything.
 */
#include "platform/hostcom/host_messenger.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace hostcom {

namespace {

constexpr std::int64_t kStateUnreadable = platform::kGeneralFailure;

// Reads an optional whole number from 0 to INT32_MAX. A missing or null entry counts as 0, while
// text, a fraction such as 1.5 or a negative number is an error naming the key.
std::int32_t ReadId(const QJsonObject& o, const char* key, const QString& path) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return 0;
    const double d = v.toDouble(-1);
    // The range is tested before the cast, because converting a double that does not fit in 32
    // bits is undefined. The final comparison then catches fractions.
    if (!v.isDouble() || d < 0 || d > INT32_MAX || d != static_cast<std::int32_t>(d))
        throw Error(kStateUnreadable, QStringLiteral("The host state %1 has an invalid %2").arg(path, QLatin1String(key)));
    return static_cast<std::int32_t>(d);
}

}  // namespace

QString HostStatePath(const QString& dataDirectory) {
    return QDir(dataDirectory).filePath(QStringLiteral("hoststate.json"));
}

HostState LoadHostState(const QString& dataDirectory) {
    const QString path = HostStatePath(dataDirectory);
    QFile f(path);
    // A host that has never been changed has no file yet, and that counts as the default state
    // rather than a failure.
    if (!f.exists()) return {};
    if (!f.open(QIODevice::ReadOnly))
        throw Error(kStateUnreadable, QStringLiteral("Cannot read the host state %1: %2").arg(path, f.errorString()));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw Error(kStateUnreadable, QStringLiteral("The host state %1 is not valid: %2").arg(path, err.errorString()));
    const QJsonValue windows = doc.object().value(QLatin1String("consultationManagers"));
    // A missing list is accepted and read as empty; a value of another type is an error.
    if (!windows.isUndefined() && !windows.isArray())
        throw Error(kStateUnreadable, QStringLiteral("The host state %1 is not valid").arg(path));
    HostState state;
    for (const QJsonValue& w : windows.toArray()) {
        if (!w.isObject()) throw Error(kStateUnreadable, QStringLiteral("The host state %1 is not valid").arg(path));
        state.consultationManagers.push_back(
            {ReadId(w.toObject(), "patient", path), ReadId(w.toObject(), "consultation", path)});
    }
    // A missing filer entry becomes an empty object, so the lookups below fall back to their
    // defaults: answer ok, no response, count 0.
    const QJsonObject filer = doc.object().value(QLatin1String("filer")).toObject();
    const QString answer = filer.value(QLatin1String("answer")).toString(QStringLiteral("ok"));
    if (answer == QLatin1String("cancel")) state.filer.answer = FilerAnswer::Cancel;
    else if (answer == QLatin1String("error")) state.filer.answer = FilerAnswer::Error;
    else if (answer != QLatin1String("ok"))
        throw Error(kStateUnreadable, QStringLiteral("The host state %1 has an invalid filer answer").arg(path));
    state.filer.response = filer.value(QLatin1String("response")).toString();
    state.filer.times = ReadId(filer, "times", path);
    // The key's presence is tested because ReadId would turn a missing entry into 0, which means
    // nobody is logged in. Absent has to stay -1, the first member of staff.
    state.filer.staff = filer.contains(QLatin1String("staff")) ? ReadId(filer, "staff", path) : -1;
    state.attachedMessengers = ReadId(doc.object(), "attachedMessengers", path);
    const QJsonValue topLevel = doc.object().value(QLatin1String("windows"));
    if (!topLevel.isUndefined() && !topLevel.isArray())
        throw Error(kStateUnreadable, QStringLiteral("The host state %1 is not valid").arg(path));
    for (const QJsonValue& w : topLevel.toArray()) {
        if (!w.isObject() || !w.toObject().value(QLatin1String("title")).isString())
            throw Error(kStateUnreadable, QStringLiteral("The host state %1 has an invalid window").arg(path));
        // A missing "owned" reads as false; only the title is required.
        state.windows.push_back({w.toObject().value(QLatin1String("title")).toString(),
                                 w.toObject().value(QLatin1String("owned")).toBool()});
    }
    return state;
}

// Writes the full state, leaving out entries whose absence LoadHostState reads back as the same
// value: an empty response, a count of 0, a negative staff id and an empty window list.
void SaveHostState(const QString& dataDirectory, const HostState& state) {
    QJsonArray windows;
    for (const auto& w : state.consultationManagers)
        windows.append(QJsonObject{{QStringLiteral("patient"), w.patient}, {QStringLiteral("consultation"), w.consultation}});
    QJsonObject filer{{QStringLiteral("answer"), state.filer.answer == FilerAnswer::Cancel  ? QStringLiteral("cancel")
                                                 : state.filer.answer == FilerAnswer::Error ? QStringLiteral("error")
                                                                                            : QStringLiteral("ok")}};
    if (!state.filer.response.isEmpty()) filer.insert(QStringLiteral("response"), state.filer.response);
    if (state.filer.times > 0) filer.insert(QStringLiteral("times"), state.filer.times);
    // Must include 0, which is a real setting; writing a negative id would make the next load fail
    // in ReadId.
    if (state.filer.staff >= 0) filer.insert(QStringLiteral("staff"), state.filer.staff);
    QJsonObject root{{QStringLiteral("consultationManagers"), windows},
                     {QStringLiteral("filer"), filer},
                     {QStringLiteral("attachedMessengers"), state.attachedMessengers}};
    if (!state.windows.empty()) {
        QJsonArray topLevel;
        for (const auto& w : state.windows)
            topLevel.append(QJsonObject{{QStringLiteral("title"), w.title}, {QStringLiteral("owned"), w.owned}});
        root.insert(QStringLiteral("windows"), topLevel);
    }
    const QJsonDocument doc(root);
    const QString path = HostStatePath(dataDirectory);
    // QSaveFile writes to a temporary file and replaces the real one on commit, so a failed write
    // leaves the previous state intact and a reader does not meet half a file.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(doc.toJson()) < 0 || !f.commit())
        throw Error(kStateUnreadable, QStringLiteral("Cannot write the host state %1: %2").arg(path, f.errorString()));
}

// Window numbers count from 1 while the vector counts from 0. With one window open, selecting in
// window 3 grows the list to three, fills index 2 and leaves window 2 with default values. Windows
// already open beyond the chosen one stay.
void SelectPatient(const QString& dataDirectory, std::int32_t patient, std::int32_t consultation, int window) {
    if (window < 1) throw Error(platform::kGeneralFailure, QStringLiteral("Window numbers start at 1"));
    if (patient < 0 || consultation < 0)
        throw Error(platform::kGeneralFailure, QStringLiteral("Patient and consultation ids cannot be negative"));
    // Both checks come before the load, so a refused call leaves the file untouched.
    HostState state = LoadHostState(dataDirectory);
    if (state.consultationManagers.size() < static_cast<std::size_t>(window))
        state.consultationManagers.resize(window);
    state.consultationManagers[window - 1] = {patient, consultation};
    SaveHostState(dataDirectory, state);
}

void CloseAll(const QString& dataDirectory) {
    // The Consultation Managers close; the host itself stays logged in.
    HostState state;
    state.windows = LoadHostState(dataDirectory).windows;
    SaveHostState(dataDirectory, state);
}

std::vector<TopLevelWindow> LoggedInWindows() {
    return {{QStringLiteral("Nelvia Consultation Manager"), false},
            {QStringLiteral("AppCom Server"), false},
            {QStringLiteral("SSOHandler"), false}};
}

std::vector<TopLevelWindow> TopLevelWindows(const QString& dataDirectory) { return LoadHostState(dataDirectory).windows; }

namespace {

// The messages the host answers have ids of their own, so no other name can ever share one:
// a shared id would answer the patient to the consultation question and file into the wrong
// consultation. Registered window messages live in 0xC000..0xFFFF; the fixed ids sit at the
// bottom of that range and hashed names above them.
struct FixedMessage {
    // Holds the address of the name, so the string is read only when a lookup compares against it.
    const QString* name;
    std::int32_t id;
};
constexpr std::int32_t kFirstRegistered = 0xC000;
// Leaves the sixteen ids from 0xC000 to 0xC00F to the fixed messages; a new fixed message has to
// stay below this value.
constexpr std::int32_t kFirstHashed = 0xC010;
constexpr std::int32_t kLastRegistered = 0xFFFF;
const FixedMessage kFixedMessages[] = {
    {&kSelectedPatientMessage, kFirstRegistered + 0},
    {&kOpenConsultationMessage, kFirstRegistered + 1},
};

// FNV-1a over the name's UTF-16 units, case folded as the desktop compares message names.
// Unlike qHash it does not change from one process to the next.
std::uint32_t Fnv1a(const QString& name) {
    std::uint32_t h = 2166136261u;
    for (QChar c : name.toCaseFolded()) {
        // Each unit is mixed in low byte first by arithmetic, so the result does not depend on the
        // machine's byte order. The multiplication wraps at 32 bits, as unsigned arithmetic
        // allows.
        const char16_t u = c.unicode();
        h = (h ^ (u & 0xFF)) * 16777619u;
        h = (h ^ (u >> 8)) * 16777619u;
    }
    return h;
}

}  // namespace

// Tries the fixed names first, ignoring case, and hashes the rest. The span is 0xFFFF - 0xC010 + 1
// = 16368, so the remainder runs from 0 to 16367 and the id from 0xC010 to 0xFFFF. Two hashed
// names can still share an id.
std::int32_t RegisteredMessageId(const QString& name) {
    for (const FixedMessage& m : kFixedMessages)
        if (name.compare(*m.name, Qt::CaseInsensitive) == 0) return m.id;
    constexpr std::uint32_t span = kLastRegistered - kFirstHashed + 1;
    return kFirstHashed + static_cast<std::int32_t>(Fnv1a(name) % span);
}

HostMessenger::HostMessenger(QString dataDirectory) : dir_(std::move(dataDirectory)) {}

std::int32_t HostMessenger::RegisterMessage(const QString& name) {
    // 0 lies outside the registered range, so it cannot be mistaken for a message id.
    if (name.isEmpty()) return 0;
    return RegisteredMessageId(name);
}

std::int32_t HostMessenger::CountWindows(std::int32_t kind) {
    if (kind != kConsultationManager) return 0;
    return static_cast<std::int32_t>(LoadHostState(dir_).consultationManagers.size());
}

// Returns 0 when there is no window to ask and 1 otherwise; the value itself comes back in answer.
// An unknown message still returns 1, with answer left at 0.
std::int32_t HostMessenger::SendToWindows(std::int32_t kind, std::int32_t messageId, std::int32_t, std::int32_t,
                                          std::int32_t& answer, std::int32_t selector) {
    answer = 0;
    if (kind != kConsultationManager) return 0;
    const HostState state = LoadHostState(dir_);
    // Has to precede the subtraction below, which would wrap around for an empty list.
    if (state.consultationManagers.empty()) return 0;
    // Selector 3 asks the first window, 2 the last: with only one open, both ask that one.
    const std::size_t last = state.consultationManagers.size() - 1;
    // Any other selector gets an index one past the end, so the next line returns 1 without asking
    // a window. With two open, selector 3 gives index 0, selector 2 gives 1 and the rest give 2.
    const std::size_t index = selector == 3 ? 0 : selector == 2 ? last : state.consultationManagers.size();
    if (index >= state.consultationManagers.size()) return 1;
    const ConsultationWindow& w = state.consultationManagers[index];
    if (messageId == RegisteredMessageId(kSelectedPatientMessage)) answer = w.patient;
    else if (messageId == RegisteredMessageId(kOpenConsultationMessage)) answer = w.consultation;
    return 1;
}

// Counts one more attached messenger in the saved state and hands back the new total; Slot8 takes
// one off again.
std::int32_t HostMessenger::Slot7(std::int32_t& value) {
    HostState state = LoadHostState(dir_);
    value = ++state.attachedMessengers;
    SaveHostState(dir_, state);
    return 0;
}

void HostMessenger::Slot8() {
    HostState state = LoadHostState(dir_);
    // Stops at 0, because a negative count would be saved and then rejected by ReadId at the next
    // load.
    if (state.attachedMessengers > 0) --state.attachedMessengers;
    SaveHostState(dir_, state);
}

}  // namespace hostcom
