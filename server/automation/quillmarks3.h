#pragma once
// Quillmarks3: the automation object document macros create. Each method stores its
// arguments in the run state and hands over (run driver, filing, builder window, updater
// window). Callers bound late reach the methods by name or dispatch id through either of the
// interface identifiers the object has ever had; all of it is kept in one dispatch table.
#include "server/automation/fill_template.h"
#include "server/automation/run_state.h"

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace qm {

// Identities of the type library.
struct TypeLibraryIdentity {
    static constexpr const char* LibraryName = "Quillmarks3Exe";
    static constexpr const char* LibraryId = "{23BD78EB-E289-462B-B703-C844367DE208}";
    static constexpr int MajorVersion = 1;
    static constexpr int MinorVersion = 1;
    static constexpr int Locale = 0x409;
    static constexpr const char* ClassName = "Quillmarks3";
    static constexpr const char* ClassId = "{42AA4FE8-6546-4756-8734-8D9AE6F408DF}";
    static constexpr const char* InterfaceName = "_Quillmarks3";
    static constexpr const char* InterfaceId = "{47F79798-6A89-4AA1-84C7-B17C7FF119F7}";
    // The earlier identity of the same interface; old callers still bind to it.
    static constexpr const char* EarlierInterfaceName = "Quillmarks3___v0";
    static constexpr const char* EarlierInterfaceId = "{6A647BE9-1CAC-42F2-878E-639E5EC65488}";
    static constexpr const char* ProgId = "Quillmarks3Exe.Quillmarks3";
};

enum class Method { AddToPtRecord, QuillmarksRun, ShowHelper, CloseHelper, RunQMarksUpgrade };

// One method of the interface: its slot after the seven IDispatch slots and its dispatch id.
struct DispatchEntry {
    int slot;
    std::int32_t dispid;
    const char* name;
    Method method;
};

// In slot order, the binding order existing callers rely on.
inline constexpr std::array<DispatchEntry, 5> kDispatchTable = {{
    {1, 0x60030000, "AddToPtRecord", Method::AddToPtRecord},
    {2, 0x60030001, "QuillmarksRun", Method::QuillmarksRun},
    {3, 0x60030002, "ShowHelper", Method::ShowHelper},
    {4, 0x60030003, "CloseHelper", Method::CloseHelper},
    {5, 0x60030004, "RunQMarksUpgrade", Method::RunQMarksUpgrade},
}};

// True for both interface identifiers (braces and case as callers write them vary).
bool IsQuillmarks3Interface(const QString& interfaceId);

// AddToPtRecord's conversion of an optional argument to text: missing -> empty; a number ->
// the fixed form with a point as separator and a leading space when not negative (7.5 ->
// " 7.5", -2 -> "-2"); anything else -> its text. `numeric` is false for the arguments
// always taken as text.
QString FilingArgumentText(const QVariant& value, bool numeric);

// The filing request AddToPtRecord hands over, all texts.
struct FilingRequest {
    std::int32_t Patient = 0;
    QString ReadCode, ReadCode2, Comment, Number, Score;
};

// A late-bound argument: missing, a value, or the document object.
using DispatchArgument = std::variant<std::monostate, QVariant, wordproc::Document*>;

class Quillmarks3 {
public:
    // What the object hands over to. The run goes to FillTemplate unless another driver is
    // given; the other unset hand-overs answer with a clear message.
    struct Handlers {
        std::function<void(RunState&)> fillTemplate;
        // Files the request; writes the patient the host named back into it.
        std::function<bool(RunState&, FilingRequest&)> file;
        std::function<void(RunState&)> showHelper, closeHelper;
        std::function<void(RunState&)> showUpgrade, closeUpgrade;
    };

    Quillmarks3(ui::RunUI& ui, const Clock& clock, RunSettings settings = {}, Handlers handlers = {});

    // A Patient of 0 is asked of the host; the id it names is written back.
    bool AddToPtRecord(std::int32_t& Patient, const QVariant& ReadCode = {}, const QVariant& ReadCode2 = {},
                       const QVariant& Comment = {}, const QVariant& Number = {}, const QVariant& Score = {});
    bool AddToPtRecord(std::int32_t&& Patient, const QVariant& ReadCode = {}, const QVariant& ReadCode2 = {},
                       const QVariant& Comment = {}, const QVariant& Number = {}, const QVariant& Score = {}) {
        return AddToPtRecord(Patient, ReadCode, ReadCode2, Comment, Number, Score);
    }
    void QuillmarksRun(wordproc::Document* Quilly, std::int32_t PatId);
    void ShowHelper(wordproc::Document* Quilly);
    void RunQMarksUpgrade(wordproc::Document* Quilly);
    void CloseHelper(wordproc::Document* Quilly);

    // Late binding. GetIDsOfNames: the dispatch id of a method name (any case) through an
    // interface the object answers; nothing otherwise.
    std::optional<std::int32_t> GetIDOfName(const QString& interfaceId, const QString& name) const;
    // Invoke: calls the method with that dispatch id; throws platform::Error for an unknown
    // interface, dispatch id or a wrong argument. Returns the method's result (AddToPtRecord's
    // Boolean) or an empty variant.
    QVariant Invoke(const QString& interfaceId, std::int32_t dispid, const std::vector<DispatchArgument>& args);

    RunState& state() { return state_; }
    Handlers& handlers() { return handlers_; }
    // How the last QuillmarksRun ended (when it went to FillTemplate).
    RunOutcome lastOutcome() const { return lastOutcome_; }

private:
    RunState state_;
    Handlers handlers_;
    bool helperShown_ = false, upgradeShown_ = false;
    RunOutcome lastOutcome_ = RunOutcome::Completed;
};

// The host's data directory (registry SystemInformationPath), trimmed; empty when not set.
QString HostDataDirectory();
// "W" + the document's word-processor version + " V" + the host's RegistrySequence.
QString SystemInformation(const RunState& state);

}  // namespace qm
