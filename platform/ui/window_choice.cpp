/*
 * Decides between Qt windows and the console, then builds the matching application object and run
 * UI. CommandWindowNeed works on the raw command line, because the kind of application must be
 * settled before one exists; MakeApplication then creates it, and MakeRunUI later checks what was
 * created. The environment and standard input settle the cases where no flag was given. Qt Widgets
 * classes are reached through the plugin or by name, never directly.
 */
#include "platform/ui/window_choice.h"

#include "platform/core/plugin.h"
#include "platform/ui/console_ui.h"

#include <QCoreApplication>
#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace ui {

// Edits args in place; erase returns the next element, so the iterator advances by hand only past
// arguments that are kept.
WindowChoice TakeWindowChoice(QStringList& args) {
    WindowChoice choice = WindowChoice::Automatic;
    for (auto it = args.begin(); it != args.end();) {
        if (*it == QLatin1String("--gui")) choice = WindowChoice::Windows;
        else if (*it == QLatin1String("--no-gui")) choice = WindowChoice::Console;
        else {
            ++it;
            continue;
        }
        it = args.erase(it);
    }
    return choice;
}

bool DisplayAvailable() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return false;
    // If fstat fails, input counts as not being a pipe and the display variables alone decide.
    struct stat st {};
    // Input from a pipe means a script is driving the command: nobody is looking at a screen.
    return !(fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode));
}

bool WantsWindows(WindowChoice choice) {
    switch (choice) {
    case WindowChoice::Windows: return true;
    case WindowChoice::Console: return false;
    case WindowChoice::Automatic: break;
    }
    return DisplayAvailable();
}

bool WindowsPossible() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Asks by class name through the meta-object, which needs no link to Qt Widgets.
    return app && app->inherits("QApplication");
}

bool WindowSystemReachable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

WindowNeed CommandWindowNeed(int argc, char** argv, const QStringList& commands) {
    if (argc < 2 || !commands.contains(QString::fromLocal8Bit(argv[1]))) return WindowNeed::None;
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) return WindowNeed::None;
    // Also strips the flags from args.
    const WindowChoice choice = TakeWindowChoice(args);
    // A run for many patients shows no window: it needs no display either.
    const bool batch = std::any_of(args.begin(), args.end(), [](const QString& a) {
        return a == QLatin1String("--patients") || a.startsWith(QLatin1String("--patients="));
    });
    // An explicit --gui overrides the batch rule and goes on to the checks below.
    if (batch && choice != WindowChoice::Windows) return WindowNeed::None;
    // With only QT_QPA_PLATFORM set this check passes; --gui then gives Windows, while no flag
    // gives None, because DisplayAvailable ignores that variable.
    if (!WindowSystemReachable()) return choice == WindowChoice::Windows ? WindowNeed::Unreachable : WindowNeed::None;
    return WantsWindows(choice) ? WindowNeed::Windows : WindowNeed::None;
}

std::unique_ptr<RunUI> MakeRunUI(WindowChoice choice, const ConsoleOptions& console) {
    // Automatic follows the application already made, without testing the display again. Even
    // Windows falls back to the console when that is not a QApplication.
    if (choice != WindowChoice::Console && WindowsPossible())
        return std::unique_ptr<RunUI>(platform::PluginFunction<RunUI*()>("qt-ui", "qm_qt_run_ui")());
    return std::make_unique<ConsoleUI>(console);
}

std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool windows) {
    if (!windows) return std::make_unique<QCoreApplication>(argc, argv);
    // argc travels by pointer because Qt keeps a reference to it; the caller's argc and argv must
    // outlive the returned object.
    return std::unique_ptr<QCoreApplication>(
        platform::PluginFunction<QCoreApplication*(int*, char**)>("qt-ui", "qm_qt_application")(&argc, argv));
}

}  // namespace ui
