/*
 * Implements the automation object that document macros call, directly or late bound. The methods
 * that take a document put it in one shared RunState and pass that to a handler, while
 * AddToPtRecord turns its arguments into a request of texts. The constructor supplies the default
 * run and filing handlers and gives the state hooks back into the object; several of these capture
 * `this`, so they are valid only while the object lives. A late-bound caller gets a dispatch id
 * from GetIDOfName and passes it to Invoke, which checks interface, id and arguments before
 * calling the same methods.
 */
#include "server/automation/quillmarks3.h"

#include "server/automation/file_command.h"
#include "server/automation/template_extractor.h"

#include "platform/core/error.h"
#include "platform/registry/registry.h"
#include "platform/wordproc/wordproc.h"

#include <QLocale>

namespace qm {

namespace {

// Automation's own failure codes for late-bound calls.
constexpr std::int64_t kUnknownInterface = 0x80020001;
constexpr std::int64_t kMemberNotFound = 0x80020003;
constexpr std::int64_t kTypeMismatch = 0x80020005;
constexpr std::int64_t kBadParamCount = 0x8002000E;
constexpr std::int64_t kParamNotOptional = 0x8002000F;

// Brings an identifier to the form used in TypeLibraryIdentity, upper case within braces, so that
// plain comparison works: " ab12} " becomes "{AB12}". Empty input becomes "{}", which matches
// neither interface.
QString Normalised(const QString& id) {
    QString t = id.trimmed().toUpper();
    if (!t.startsWith(QLatin1Char('{'))) t.prepend(QLatin1Char('{'));
    if (!t.endsWith(QLatin1Char('}'))) t.append(QLatin1Char('}'));
    return t;
}

const DispatchEntry* EntryFor(std::int32_t dispid) {
    for (const auto& e : kDispatchTable)
        if (e.dispid == dispid) return &e;
    return nullptr;
}

// Tells the user and returns; nothing is thrown, so a macro calling an unset hand-over carries on.
void NotAvailable(RunState& state, const QString& what) {
    state.ui.MessageBox(what + QStringLiteral(" is not available in this build of Quillmarks."),
                        QStringLiteral("Quillmarks"), int(ui::OKOnly) | int(ui::Exclamation));
}

}  // namespace

bool IsQuillmarks3Interface(const QString& interfaceId) {
    const QString id = Normalised(interfaceId);
    return id == QLatin1String(TypeLibraryIdentity::InterfaceId) ||
           id == QLatin1String(TypeLibraryIdentity::EarlierInterfaceId);
}

QString FilingArgumentText(const QVariant& value, bool numeric) {
    // Missing and null come first, so neither can turn into a zero in the record, even for a
    // numeric argument.
    if (!value.isValid() || value.isNull()) return QString();
    if (numeric) {
        bool isNumber = false;
        double d = 0;
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Float:
        case QMetaType::Double:
            d = value.toDouble(&isNumber);
            break;
        case QMetaType::QString:
            // Text that reads as a number is a number; macros often pass values as text.
            d = QLocale::c().toDouble(value.toString().trimmed(), &isNumber);
            break;
        // Bool lands here on purpose of the list above: as a numeric argument True stays the word
        // "True" and does not become " 1".
        default:
            break;
        }
        if (isNumber) {
            // Up to 15 significant digits, point as separator whatever the user's locale.
            const QString digits = QLocale::c().toString(d, 'g', 15);
            // The space stands where a minus sign would: "12.50" gives " 12.5", 0 gives " 0" and
            // "-2" gives "-2". Text that is no number skips this and is returned unchanged below.
            return d < 0 ? digits : QStringLiteral(" ") + digits;
        }
    }
    // Spelled out because QVariant's own text for a Bool is in lower case.
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

QString HostDataDirectory() {
    // Trimmed so that a value of blanks counts as not set when the caller tests for empty.
    return registry::GetRegistryValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\NelviaSystem"),
                                      QStringLiteral("SystemInformationPath"))
        .trimmed();
}

QString SystemInformation(const RunState& state) {
    // The state holds no document outside a run unless a window call left one there; the version
    // is then empty.
    const QString version = state.Quilly ? state.Quilly->Application().Version() : QString();
    const QString sequence = registry::GetRegistryValue(registry::HKEY_LOCAL_MACHINE,
                                                        QStringLiteral("SOFTWARE\\NelviaSystem"),
                                                        QStringLiteral("RegistrySequence"));
    return ui::SystemInformationText(version, sequence);
}

// Handlers that are passed in win over the defaults. QuillmarksRun calls fillTemplate without
// testing it, so whoever changes it later through handlers() must not leave it empty.
Quillmarks3::Quillmarks3(ui::RunUI& ui, const Clock& clock, RunSettings settings, Handlers handlers)
    : state_(ui, clock, std::move(settings)), handlers_(std::move(handlers)) {
    // On Windows, creating the object would initialise the extended combo-box common controls.
    if (!handlers_.fillTemplate)
        handlers_.fillTemplate = [this](RunState& s) {
            // The whole run is one step of the document's undo list.
            std::optional<wordproc::UndoGroup> undoStep;
            // Optional because a run may come without a document to group; the group lives until
            // this handler returns or throws.
            if (s.Quilly) undoStep.emplace(*s.Quilly);
            // Set only here: after a run that threw, or one that went to another driver, the
            // previous outcome still stands.
            lastOutcome_ = FillTemplate(s);
        };
    if (!handlers_.file) handlers_.file = FileRequest;
    state_.windows.systemInformation = [this] { return SystemInformation(state_); };
    state_.TemplateExtractor = TemplateExtractor;
    // A Help Quillmark opens the builder window, where the object has one.
    state_.ShowHelper = [this] {
        // Tested here so that a run without a builder window passes over the request silently;
        // ShowHelper itself would put up a message box.
        if (handlers_.showHelper) ShowHelper(state_.Quilly);
    };
    // The directory is looked up when a messenger is asked for, so the object can be created
    // without the host's registry entries and fails only once messaging is needed.
    state_.CreateHostMessenger = []() -> std::unique_ptr<hostcom::IHostMessenger> {
        const QString dir = HostDataDirectory();
        if (dir.isEmpty())
            throw platform::Error(platform::kGeneralFailure,
                                  QStringLiteral("The host's messaging component is not available: no Nelvia data "
                                                 "directory (SystemInformationPath) in the registry"));
        return std::make_unique<hostcom::HostMessenger>(dir);
    };
}

bool Quillmarks3::AddToPtRecord(std::int32_t& Patient, const QVariant& ReadCode, const QVariant& ReadCode2,
                                const QVariant& Comment, const QVariant& Number, const QVariant& Score) {
    FilingRequest request;
    request.Patient = Patient;
    // Codes and the comment are taken as text, so "0123" keeps its leading zero; as a numeric
    // argument it would become " 123".
    request.ReadCode = FilingArgumentText(ReadCode, false);
    request.ReadCode2 = FilingArgumentText(ReadCode2, false);
    request.Comment = FilingArgumentText(Comment, false);
    request.Number = FilingArgumentText(Number, true);
    request.Score = FilingArgumentText(Score, true);
    if (!handlers_.file) {
        NotAvailable(state_, QStringLiteral("Filing into the patient record"));
        return false;
    }
    const bool filed = handlers_.file(state_, request);
    // Written back before the result is returned, so the caller gets the handler's patient even
    // when filing answered false.
    Patient = request.Patient;
    return filed;
}

void Quillmarks3::QuillmarksRun(wordproc::Document* Quilly, std::int32_t PatId) {
    state_.Quilly = Quilly;
    state_.PatId = PatId;
    // The document reference is the caller's: let go of it however the run ends.
    struct Release {
        RunState& s;
        ~Release() { s.Quilly = nullptr; }
    } release{state_};
    handlers_.fillTemplate(state_);
}

void Quillmarks3::ShowHelper(wordproc::Document* Quilly) {
    state_.Quilly = Quilly;
    if (!handlers_.showHelper) {
        NotAvailable(state_, QStringLiteral("The tag builder"));
        return;
    }
    handlers_.showHelper(state_);
    // Set only once the handler has returned without throwing; CloseHelper goes by it. Unlike
    // QuillmarksRun, this method leaves the document in the state.
    helperShown_ = true;
}

void Quillmarks3::RunQMarksUpgrade(wordproc::Document* Quilly) {
    state_.Quilly = Quilly;
    if (!handlers_.showUpgrade) {
        NotAvailable(state_, QStringLiteral("The template updater"));
        return;
    }
    handlers_.showUpgrade(state_);
    upgradeShown_ = true;
}

// Closes whatever was shown, going by the two flags and not by the document, so calling it twice
// or with nothing shown does nothing.
void Quillmarks3::CloseHelper(wordproc::Document*) {
    if (helperShown_ && handlers_.closeHelper) handlers_.closeHelper(state_);
    helperShown_ = false;
    if (upgradeShown_ && handlers_.closeUpgrade) handlers_.closeUpgrade(state_);
    upgradeShown_ = false;
}

// Gives no value for an unknown name or interface, where Invoke throws. "quillmarksrun" finds
// 0x60030001.
std::optional<std::int32_t> Quillmarks3::GetIDOfName(const QString& interfaceId, const QString& name) const {
    if (!IsQuillmarks3Interface(interfaceId)) return std::nullopt;
    for (const auto& e : kDispatchTable)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) return e.dispid;
    return std::nullopt;
}

QVariant Quillmarks3::Invoke(const QString& interfaceId, std::int32_t dispid,
                             const std::vector<DispatchArgument>& args) {
    if (!IsQuillmarks3Interface(interfaceId))
        throw platform::Error(kUnknownInterface, QStringLiteral("Unknown interface ") + interfaceId);
    const DispatchEntry* entry = EntryFor(dispid);
    if (!entry) throw platform::Error(kMemberNotFound, QStringLiteral("Member not found"));

    // An argument left out at the end and one marked missing both become an invalid variant, which
    // FilingArgumentText turns into empty text.
    auto value = [&](std::size_t i) -> QVariant {
        if (i >= args.size() || std::holds_alternative<std::monostate>(args[i])) return {};
        if (const auto* v = std::get_if<QVariant>(&args[i])) return *v;
        throw platform::Error(kTypeMismatch, QStringLiteral("Type mismatch"));
    };
    // A list that is too short is a wrong count, while a place marked missing is a parameter that
    // is not optional. A null document pointer is passed on as it is.
    auto document = [&](std::size_t i) -> wordproc::Document* {
        if (i >= args.size()) throw platform::Error(kBadParamCount, QStringLiteral("Invalid number of parameters"));
        if (const auto* d = std::get_if<wordproc::Document*>(&args[i])) return *d;
        if (std::holds_alternative<std::monostate>(args[i]))
            throw platform::Error(kParamNotOptional, QStringLiteral("Parameter not optional"));
        throw platform::Error(kTypeMismatch, QStringLiteral("Type mismatch"));
    };
    auto integer = [&](std::size_t i) -> std::int32_t {
        const QVariant v = value(i);
        if (!v.isValid()) throw platform::Error(kParamNotOptional, QStringLiteral("Parameter not optional"));
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // Converted in 64 bits first, so 3000000000 is refused as a type mismatch and does not
        // wrap to a negative id.
        if (!ok || n < INT32_MIN || n > INT32_MAX) throw platform::Error(kTypeMismatch, QStringLiteral("Type mismatch"));
        return static_cast<std::int32_t>(n);
    };
    // Checks only for too many arguments; too few are caught by `document` and `integer` where an
    // argument is required.
    auto expectCount = [&](std::size_t most) {
        if (args.size() > most) throw platform::Error(kBadParamCount, QStringLiteral("Invalid number of parameters"));
    };

    switch (entry->method) {
    case Method::AddToPtRecord:
        expectCount(6);
        // `integer` yields a temporary, so the rvalue overload is chosen and only the Boolean goes
        // back to the caller.
        return AddToPtRecord(integer(0), value(1), value(2), value(3), value(4), value(5));
    case Method::QuillmarksRun:
        expectCount(2);
        QuillmarksRun(document(0), integer(1));
        return {};
    case Method::ShowHelper:
        expectCount(1);
        ShowHelper(document(0));
        return {};
    case Method::CloseHelper:
        expectCount(1);
        // The document is optional for this method alone, so an absent one becomes null before
        // `document` could refuse it; a plain value is still a type mismatch.
        CloseHelper(args.empty() || std::holds_alternative<std::monostate>(args[0]) ? nullptr : document(0));
        return {};
    case Method::RunQMarksUpgrade:
        expectCount(1);
        RunQMarksUpgrade(document(0));
        return {};
    }
    // Reached only by a Method without a case above: a new one needs both its row in
    // kDispatchTable and a case here, or the call does nothing.
    return {};
}

}  // namespace qm
