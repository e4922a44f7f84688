/*
 * Runs the updater's subcommand, either converting letters in this process or handing over to a
 * plugin that shows a window. The windowless path fills in the same form the window works on, lets
 * BatchUpgradeUI answer the questions, triggers one conversion and turns its refusal or its
 * per-letter results into lines and an exit status. UpgradeShowsWindow reads the raw argv instead,
 * so it can be asked before UpgradeCommand parses the arguments, and the two have to agree on what
 * opens the window.
 */
#include "server/updater/upgrade_command.h"

#include "platform/core/command_line.h"
#include "platform/core/terminal_text.h"
#include "platform/registry/registry.h"
#include "platform/core/plugin.h"
#include "platform/ui/window_choice.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"
#include "server/updater/qmk_upgrade.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qm {

namespace {

// UpgradeCommand decodes this with fromLatin1, so keep it plain ASCII: a UTF-8 character here
// would come out as several wrong ones.
const char kUpgradeUsage[] =
    "usage: quillmarks3 upgrade [MASTER]\n"
    "       quillmarks3 upgrade --master MASTER --save-to DIR [--suffix TEXT] [--docm] [--remove-fields]\n"
    "                           [--overwrite] [--strict] LETTER...\n"
    "\n"
    "Turns a practice's letters into Quillmarks templates: each letter's contents go into a fresh\n"
    "copy of the master template MASTER (which carries the macros and mail-merge set-up), the\n"
    "host's mail-merge data source P:\\WordProc\\TEMPLATE\\MMRefer.txt is attached, and the result\n"
    "is saved under the letter's name in the save folder. The host must be logged in\n"
    "('quillmarks-host login DIR'). A legacy binary .doc letter is read through LibreOffice.\n"
    "The master is checked first, as 'quillmarks3 check' does, and its problems are shown.\n"
    "\n"
    "Without --save-to the updater window opens (shown from MASTER when given).\n"
    "\n"
    "  --master FILE     the master Quillmarks template (.doc, .docx or .docm)\n"
    "  --save-to DIR     the folder for the converted templates (it must exist)\n"
    "  --suffix TEXT     add TEXT, in parentheses, to each name (a trailing bracketed group of the\n"
    "                    letter's name is replaced by it); it may not hold \"/\", \"\\\" or \"..\"\n"
    "  --docm            save macro-enabled templates (.docm) that keep the master's macros;\n"
    "                    otherwise .docx without macros\n"
    "  --remove-fields   delete the letters' form fields and bookmarks\n"
    "  --overwrite       let the templates replace the letters: needed to save into the letters'\n"
    "                    own folder without a suffix\n"
    "  --strict          convert nothing when the master has problems (exit 4)\n"
    "\n"
    "Two letters that would get one name are both kept: the second template's name takes -2 (then\n"
    "-3 ...). Prints one line per letter. Exit status: 0 all converted; 1 bad input, the host not\n"
    "logged in, or a conversion that would replace the letters; 3 some letters could not be\n"
    "converted (each is named; a missing letter among them), or nothing was; 4 (--strict) the\n"
    "master has problems.\n";

// Letters' names and suffixes come from outside: shown escaped, line breaks aside.
void Print(FILE* out, const QString& text) { platform::PrintText(out, platform::ForTerminal(text, QStringLiteral("\n"))); }

// Returns the status for bad input, so a caller can report and leave in one statement.
int Fail(const QString& message) {
    Print(stderr, QStringLiteral("quillmarks3 upgrade: %1\n").arg(message));
    return 1;
}

// The extension runs from the last dot: "Master.v2.docx" gives ".docx", and a name without a dot
// gives an empty extension, which matches none of the three. The comparison is case-sensitive.
bool IsMaster(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    return ext == QLatin1String(".doc") || ext == QLatin1String(".docx") || ext == QLatin1String(".docm");
}

// Without a window the flags answer the questions: remove what --remove-fields asked to remove,
// retry a failed save or rename once, and print the warnings.
class BatchUpgradeUI : public updater::UpgradeUI {
public:
    // It keeps no count of what it has answered: a RetryCancel box gets Retry every time, so the
    // limit on retries has to lie with the caller.
    int MessageBox(const QString& text, const QString& title, int style) override {
        const int buttons = ui::ButtonsOf(style);
        // Any yes/no question gets Yes. The choices behind --overwrite and --strict are therefore
        // passed in form.decided by Batch, not left to this answer.
        if (buttons == ui::YesNo) return ui::Yes;
        if (buttons == ui::RetryCancel) return ui::Retry;
        // The text is copied because replace() changes its string in place; turning line breaks
        // into spaces keeps each warning on one line of stderr.
        Print(stderr, QStringLiteral("quillmarks3 upgrade: %1: %2\n").arg(title, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        return ui::OK;
    }
    // There is nobody to choose a file; Batch has already put the paths into the form.
    ui::FileDialogAnswer ShowFileDialog(const ui::FileDialogRequest&) override { return {}; }
};

// A suffix that is empty but not null means --suffix was given with empty text, and Batch still
// checks it.
struct BatchRequest {
    QString master, saveTo;
    QString suffix;  // null: no suffix
    bool docm = false, removeFields = false, overwrite = false, strict = false;
    QStringList letters;
};

// The cheap checks of the paths and the letter list come first, so bad input ends with status 1
// before the word processor object is created.
int Batch(const BatchRequest& r) {
    if (!QFileInfo(r.master).isFile()) return Fail(QStringLiteral("cannot read the master template %1").arg(r.master));
    if (!IsMaster(r.master)) return Fail(QStringLiteral("the master template %1 is not a .doc, .docx or .docm file").arg(r.master));
    if (!QFileInfo(r.saveTo).isDir()) return Fail(QStringLiteral("no folder %1 to save to").arg(r.saveTo));
    if (r.letters.isEmpty()) return Fail(QStringLiteral("no letters given (see 'quillmarks3 upgrade --help')"));
    // Only the text of the result matters here, so the caret and anchor are passed as 0. The
    // window's suffix box uses the same function, which gives both ways in the same form of
    // suffix.
    const QString suffix = r.suffix.isNull() ? QString() : updater::KeepInParentheses(r.suffix, 0, 0).text;
    // The check is made on the suffix as KeepInParentheses returned it, which is the text that
    // goes into the form.
    if (!r.suffix.isNull())
        if (const QString problem = updater::SuffixProblem(suffix); !problem.isEmpty()) return Fail(problem);

    updater::UpgradeForm form;
    BatchUpgradeUI ui;
    wordproc::Application word;
    updater::QmkUpgrade logic(form, ui, word, nullptr);
    // Load has to come before the assignments below, so that nothing it puts into the form can
    // replace what the flags asked for.
    logic.Load();
    form.MasterFile.text = QFileInfo(r.master).absoluteFilePath();
    form.SaveToDir.text = QFileInfo(r.saveTo).absoluteFilePath();
    form.UseSuffix.checked = !r.suffix.isNull();
    if (!r.suffix.isNull()) form.RenameWith.text = suffix;
    form.SaveAsDocM.checked = r.docm;
    // No flag exists for this box, so it is switched off explicitly whatever Load left in it.
    form.SpoofToDoc.checked = false;
    form.RemoveFields.checked = r.removeFields;
    // Both decisions are in place before the conversion starts. The second is the reverse of the
    // flag: --strict stores false, and a faulty master is then expected back as the MasterProblems
    // refusal below.
    form.decided.replaceLetters = r.overwrite;
    form.decided.convertFaultyMaster = !r.strict;
    // A letter that is missing is reported with the others' results, not refused beforehand.
    for (const QString& l : r.letters) form.ToConvert.push_back({QFileInfo(l).absoluteFilePath(), true});
    logic.NowConvertClick();
    // A refusal concerns the whole run, so each one returns before the per-letter results are
    // looked at.
    switch (logic.refusal()) {
    case updater::Refusal::None:
        break;
    case updater::Refusal::NotLoggedIn:
        return Fail(QStringLiteral("Please Login to Nelvia: the host named by the registry (%1) is not running "
                                   "(log in with 'quillmarks-host login DIR')")
                        .arg(registry::RegistryFilePath()));
    case updater::Refusal::Request:
        return Fail(logic.refusalText());
    case updater::Refusal::MasterProblems:
        for (const QString& line : logic.masterProblems()) Print(stderr, QStringLiteral("%1: %2\n").arg(r.master, line));
        Print(stderr, QStringLiteral("quillmarks3 upgrade: %1\n").arg(logic.refusalText()));
        return 4;
    }
    int failed = 0;
    for (const updater::LetterResult& result : logic.results()) {
        if (result.problem.isEmpty()) {
            // The three values go to one arg() call, which fills all places in a single pass;
            // chained calls would replace a "%2" that happened to stand in a letter's name.
            Print(stdout, QStringLiteral("converted %1 -> %2%3\n")
                              .arg(result.letter, result.savedAs,
                                   result.numbered ? QStringLiteral(" (numbered: another letter has its name)") : QString()));
        } else {
            ++failed;
            Print(stdout, QStringLiteral("not converted %1: %2\n").arg(result.letter, result.problem));
        }
    }
    const int total = static_cast<int>(logic.results().size());
    // The summary goes to stderr, leaving stdout with just the per-letter lines. With three
    // letters, three failures report that nothing was converted, while one failure reports "1 of
    // 3"; both return 3.
    if (failed == total)
        Print(stderr, QStringLiteral("quillmarks3 upgrade: nothing was converted (%1 letter(s))\n").arg(total));
    else if (failed)
        Print(stderr, QStringLiteral("quillmarks3 upgrade: %1 of %2 letter(s) not converted\n").arg(failed).arg(total));
    return failed ? 3 : 0;
}

// The window comes from the quillmarks-updater plugin (Qt Widgets), loaded only when it is shown.
int Window(const QString& master) {
    // Tested before the plugin is loaded, so a machine without a display gets this advice and
    // never needs Qt Widgets.
    if (!ui::WindowsPossible())
        return Fail(QStringLiteral("the updater window needs a display; give --master and --save-to to convert without one"));
    QString failure;
    // The function is found by name, so the compiler cannot compare this signature with the
    // plugin's: change both together. A text in failure takes precedence over the returned status.
    const int status = platform::PluginFunction<int(const QString*, QString*)>("updater", "qm_upgrade_window")(&master, &failure);
    return failure.isEmpty() ? status : Fail(failure);
}

}  // namespace

// This only predicts the window. "--master X" without --save-to gives true here, although
// UpgradeCommand then refuses it.
bool UpgradeShowsWindow(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "upgrade") != 0) return false;
    // The scan stops at "--", after which arguments are plain names. Options match whole or with
    // "=": "--save-to=out" has "=" at index 9 and matches, "--save-tomorrow" does not.
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        for (const char* o : {"--help", "-h", "--version", "--save-to"})
            if (std::strcmp(argv[i], o) == 0 || (std::strncmp(argv[i], o, std::strlen(o)) == 0 && argv[i][std::strlen(o)] == '='))
                return false;
    return true;
}

int UpgradeCommand(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks3 upgrade"), QString::fromLatin1(kUpgradeUsage));
    cli.Option({QStringLiteral("master")}, QStringLiteral("FILE"), platform::NotBlank(QStringLiteral("a master template")));
    cli.Option({QStringLiteral("save-to")}, QStringLiteral("DIR"), platform::NotBlank(QStringLiteral("a folder")));
    cli.Option({QStringLiteral("suffix")}, QStringLiteral("TEXT"));
    cli.Switch({QStringLiteral("docm")});
    cli.Switch({QStringLiteral("remove-fields")});
    cli.Switch({QStringLiteral("overwrite")});
    cli.Switch({QStringLiteral("strict")});
    // A value means parsing has already settled the run, and it is the exit status.
    if (const auto done = cli.Parse(args)) return *done;
    BatchRequest request;
    request.docm = cli.IsSet(QStringLiteral("docm"));
    request.removeFields = cli.IsSet(QStringLiteral("remove-fields"));
    request.overwrite = cli.IsSet(QStringLiteral("overwrite"));
    request.strict = cli.IsSet(QStringLiteral("strict"));
    const std::optional<QString> suffix = cli.OptionalValue(QStringLiteral("suffix"));
    if (cli.IsSet(QStringLiteral("save-to"))) {
        if (!cli.IsSet(QStringLiteral("master"))) return cli.Refuse(QStringLiteral("--save-to needs --master"));
        request.master = cli.Value(QStringLiteral("master"));
        request.saveTo = cli.Value(QStringLiteral("save-to"));
        // Null is kept for an absent option, so a given but null value is turned into an empty
        // string that is not null.
        request.suffix = suffix ? (suffix->isNull() ? QStringLiteral("") : *suffix) : QString();
        request.letters = cli.Positional();
        return Batch(request);
    }
    // These options would have no effect on the window, so they are refused rather than silently
    // ignored. The window takes its master as a positional argument.
    if (cli.IsSet(QStringLiteral("master")) || suffix || request.docm || request.removeFields || request.overwrite || request.strict)
        return cli.Refuse(QStringLiteral("--master, --suffix, --docm, --remove-fields, --overwrite and --strict convert without "
                                         "a window and need --save-to"));
    if (cli.Positional().size() > 1) return cli.Refuse(QStringLiteral("the window takes at most one master template"));
    // value(0) gives an empty string when no master was named, and the plugin then opens no
    // document.
    return Window(cli.Positional().value(0));
}

}  // namespace qm
