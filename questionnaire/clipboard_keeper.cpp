/*
 * Hands a text to a second process that goes on serving it as the X11 clipboard, unless a
 * clipboard manager is there to do so. KeepClipboardAfterExit makes that choice and StartHolder
 * spawns the process, sends the text through one pipe and waits on another for a "1". On the far
 * side RunClipboardHolder reads to the end of the input, takes the selection, writes the "1" and
 * then answers requests through ReplyToRequest. The order matters on both sides: the holder does
 * nothing until its input is closed, and the launcher reports success only after ownership is
 * confirmed.
 */
#include "questionnaire/clipboard_keeper.h"

#include <QGuiApplication>
#include <QByteArray>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

extern char** environ;

namespace qm {

namespace {

// Longer texts would need the incremental transfer protocol; our one line is far below this.
constexpr size_t kMaxText = 64 * 1024;
constexpr int kHolderStartTimeoutMs = 5000;

// Ties the connection to a scope. xcb_connect returns a connection object even when it fails, so
// ok() has to ask for the error state, and such an object still needs xcb_disconnect. Closing the
// connection also destroys its windows, which ends any selection ownership they had.
struct XcbConnection {
    xcb_connection_t* c = nullptr;
    int screen = 0;
    XcbConnection() : c(xcb_connect(nullptr, &screen)) {}
    ~XcbConnection() {
        if (c) xcb_disconnect(c);
    }
    bool ok() const { return c && !xcb_connection_has_error(c); }
};

// Waits for the server's reply, which is allocated with malloc and must be freed here. With
// onlyIfExists an unknown name gives XCB_ATOM_NONE instead of creating the atom.
xcb_atom_t Atom(xcb_connection_t* c, const char* name, bool onlyIfExists = false) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!reply) return XCB_WINDOW_NONE;
    xcb_window_t owner = reply->owner;
    std::free(reply);
    return owner;
}

// A pipe may accept only part of the data, so the loop moves on by the count written: 3000 of 5000
// bytes leaves 2000 for the next turn. A signal merely repeats the call.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Starts the holder in its own session, its standard error silenced and its folder the root,
// with the text on a pipe; waits until it says it owns the clipboard.
bool StartHolder(const QByteArray& utf8, const QString& program) {
    // Named from the holder's side: it reads in[0] and writes out[1], while this process keeps
    // in[1] and out[0]. The other two ends are closed here after the spawn; otherwise a holder
    // that died would not show up as end of file on out[0].
    int in[2], out[2];
    // The copies made by dup2 lose the close-on-exec flag, so the holder keeps just its standard
    // streams. If it inherited in[1], it would never see the end of its own input.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // This takes effect before the program is executed, so a relative program path would be looked
    // up from the root.
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    QByteArray path = program.toLocal8Bit();
    std::vector<char*> argv = {path.data(), const_cast<char*>(kHoldClipboardArgument), nullptr};
    pid_t pid = 0;
    // Failure comes back as the return value, not through errno. Passing environ on gives the
    // holder the same DISPLAY.
    int spawned = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);

    bool ready = false;
    if (spawned == 0) {
        // A holder that dies early must not take this program down with SIGPIPE.
        struct sigaction ignore{}, previous{};
        ignore.sa_handler = SIG_IGN;
        // Done after the spawn because an ignored signal stays ignored across exec, and the holder
        // would inherit it. The previous handling returns right after the write.
        sigaction(SIGPIPE, &ignore, &previous);
        bool written = WriteAll(in[1], utf8.constData(), static_cast<size_t>(utf8.size()));
        sigaction(SIGPIPE, &previous, nullptr);
        ::close(in[1]);
        // The close above is what tells the holder that the text is complete. The -1 keeps the
        // final cleanup from closing the descriptor a second time.
        in[1] = -1;
        if (written) {
            pollfd p{out[0], POLLIN, 0};
            char answer = 0;
            int polled;
            while ((polled = ::poll(&p, 1, kHolderStartTimeoutMs)) < 0 && errno == EINTR) {
            }
            // poll also returns 1 when the holder exits and the pipe hangs up; read then gives 0
            // and ready stays false. A timeout gives polled 0.
            ready = polled == 1 && ::read(out[0], &answer, 1) == 1 && answer == '1';
        }
    }
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    return ready;
}

// Stores the converted text in a property on the requestor's window, then sends a notify event. A
// request that can't be met gets a notify too, with no property, so that the requestor does not
// wait for an answer.
void ReplyToRequest(xcb_connection_t* c, const xcb_selection_request_event_t& request, xcb_atom_t clipboard,
                    const QByteArray& utf8, const QByteArray& latin1, xcb_timestamp_t ownedSince) {
    static const char* const kUtf8Targets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT"};
    static const char* const kLatin1Targets[] = {"STRING", "text/plain"};
    const xcb_atom_t targets = Atom(c, "TARGETS");
    const xcb_atom_t timestamp = Atom(c, "TIMESTAMP");
    const xcb_atom_t utf8String = Atom(c, "UTF8_STRING");

    // Clients from before the current conventions name no property: the target is used then.
    xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    bool answered = false;
    if (request.selection == clipboard) {
        if (request.target == targets) {
            std::vector<xcb_atom_t> list = {targets, timestamp};
            for (const char* name : kUtf8Targets) list.push_back(Atom(c, name));
            for (const char* name : kLatin1Targets) list.push_back(Atom(c, name));
            // With format 32 the length counts elements, not bytes: two atoms, three UTF-8 names
            // and two Latin-1 names make 7.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(list.size()), list.data());
            answered = true;
        } else if (request.target == timestamp) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &ownedSince);
            answered = true;
        } else {
            for (const char* name : kUtf8Targets) {
                if (request.target != Atom(c, name)) continue;
                // TEXT leaves the encoding to the owner, so the reply has to name the one really
                // used.
                xcb_atom_t type = std::strcmp(name, "TEXT") == 0 ? utf8String : request.target;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                    static_cast<uint32_t>(utf8.size()), utf8.constData());
                answered = true;
            }
            for (const char* name : kLatin1Targets) {
                if (answered || request.target != Atom(c, name)) continue;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_STRING, 8,
                                    static_cast<uint32_t>(latin1.size()), latin1.constData());
                answered = true;
            }
        }
    }

    // xcb_send_event always sends 32 bytes; the notify record is shorter.
    char buffer[32] = {};
    auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(buffer);
    notify->response_type = XCB_SELECTION_NOTIFY;
    notify->time = request.time;
    notify->requestor = request.requestor;
    notify->selection = request.selection;
    notify->target = request.target;
    notify->property = answered ? property : xcb_atom_t{XCB_ATOM_NONE};
    // With an empty event mask the event goes to the client that created the requestor's window.
    xcb_send_event(c, false, request.requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
    xcb_flush(c);
}

}  // namespace

bool ClipboardManagerPresent() {
    XcbConnection x;
    if (!x.ok()) return false;
    // Atoms outlive the program that made them, so finding the name is not enough; the selection
    // must have an owner as well.
    xcb_atom_t manager = Atom(x.c, "CLIPBOARD_MANAGER", true);
    return manager != XCB_ATOM_NONE && SelectionOwner(x.c, manager) != XCB_WINDOW_NONE;
}

ClipboardKeeping KeepClipboardAfterExit(const QString& text, const QString& program) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return ClipboardKeeping::NotNeeded;
    if (ClipboardManagerPresent()) return ClipboardKeeping::Manager;
    QByteArray utf8 = text.toUtf8();
    // The limit counts UTF-8 bytes, not characters, and equals the one at which the holder gives
    // up reading.
    if (static_cast<size_t>(utf8.size()) > kMaxText) return ClipboardKeeping::Failed;
    return StartHolder(utf8, program) ? ClipboardKeeping::Holder : ClipboardKeeping::Failed;
}

int RunClipboardHolder() {
    QByteArray utf8;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        utf8.append(chunk, n);
        if (static_cast<size_t>(utf8.size()) > kMaxText) return 1;
    }
    // Converted once for all later requests. Characters outside Latin-1 do not survive in this
    // form.
    QByteArray latin1 = QString::fromUtf8(utf8).toLatin1();

    XcbConnection x;
    if (!x.ok()) return 1;
    xcb_connection_t* c = x.c;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // For screen number 1 this steps once. If the number is beyond the list, rem reaches 0 and the
    // holder gives up.
    for (int i = 0; i < x.screen && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return 1;
    xcb_screen_t* screen = screens.data;

    xcb_window_t window = xcb_generate_id(c);
    // Must be set when the window is created: without it the name change below would bring no
    // event, and the wait for a server time would not end.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "moodquest clipboard";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof name - 1, name);
    xcb_flush(c);

    // Ownership is taken with a real server time, as the conventions ask: the property change
    // above comes back with one.
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    // XCB_CURRENT_TIME is zero, so it doubles as the mark for "no time yet".
    while (now == XCB_CURRENT_TIME) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(c), &std::free);
        if (!event) return 1;
        // The top bit marks events sent by other clients and is masked off before comparing types.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            now = reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
    }

    const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
    xcb_set_selection_owner(c, window, clipboard, now);
    // Taking a selection brings no reply, and the server ignores a request with an outdated time,
    // so success is confirmed by asking for the owner.
    if (SelectionOwner(c, clipboard) != window) return 1;
    if (!WriteAll(STDOUT_FILENO, "1", 1)) return 1;
    // The launcher closes its end of the pipe after the answer, so standard output is pointed
    // elsewhere for the long run.
    int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        ::dup2(devNull, STDOUT_FILENO);
        ::close(devNull);
    }

    for (;;) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(c), &std::free);
        if (!event) return 0;  // the display went away
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
            ReplyToRequest(c, *reinterpret_cast<xcb_selection_request_event_t*>(event.get()), clipboard, utf8,
                           latin1, now);
            break;
        case XCB_SELECTION_CLEAR:
            // Another program has taken the clipboard. Returning closes the connection and with it
            // the window.
            if (reinterpret_cast<xcb_selection_clear_event_t*>(event.get())->selection == clipboard) return 0;
            break;
        default:
            break;
        }
    }
}

}  // namespace qm
