#pragma once
// Keeping the clipboard text after the program ends. On X11 the clipboard is served by the
// program that set it, so its content would vanish at exit: it is handed to the clipboard
// manager when one runs, and otherwise a small background process (this program started with
// kHoldClipboardArgument) serves it until another program takes the clipboard over.
#include <QString>

namespace qm {

inline constexpr const char* kHoldClipboardArgument = "--hold-clipboard";

enum class ClipboardKeeping {
    NotNeeded,  // the platform keeps it (or has no shared clipboard)
    Manager,    // the clipboard manager takes it over when the application exits
    Holder,     // a background holder owns it now
    Failed,     // nothing could keep it; it lasts until the program exits
};

// Call after the text was put on the application's clipboard, before the application object is
// destroyed. `program` is the executable that serves as the holder (this program).
ClipboardKeeping KeepClipboardAfterExit(const QString& text, const QString& program);

// Whether an X11 clipboard manager runs on the display in DISPLAY.
bool ClipboardManagerPresent();

// The holder: reads the text from standard input, owns the X11 clipboard, answers "1" on
// standard output once it does, and serves the text until another program takes the clipboard
// or the display goes away. Returns the exit status.
int RunClipboardHolder();

}  // namespace qm
