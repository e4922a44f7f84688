// moodquest on a real X server: answered by keystrokes, and its result read from the clipboard
// by another program after it has ended. Skipped where Xvfb, xdotool or xclip are missing.
#include "questionnaire/tests/x11_session.h"

#include <QScopeGuard>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

// QM_BIN_DIR has to be defined by the build as a string literal, because it is joined to the
// program name at compile time.
const QString kMoodquest = QStringLiteral(QM_BIN_DIR "/moodquest");
// Answer 1 to every statement: anxiety 3+3+3+0+0+3+3, depression 0+0+3+3+3+0+0.
const QString kAllFirstAnswers = QStringLiteral(
    "Anxiety is Definite ( 15 out of a possible 21), Depression is Of doubtful significance ( 9 out of a possible 21)");

// A minimal clipboard manager: when the clipboard's owner asks it to save the clipboard before
// leaving, it copies the text and then serves it itself.
class ClipboardManager {
public:
    // On a failed connection the constructor returns before the thread starts, which is what makes
    // Running() false. The connection object still has to be disconnected, and the destructor does
    // so in either case.
    explicit ClipboardManager(const QString& display) {
        c_ = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        // A selection is owned by a window, so one is created but never mapped. It also receives
        // the property that carries the saved text.
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        manager_ = Atom("CLIPBOARD_MANAGER");
        clipboard_ = Atom("CLIPBOARD");
        saveTargets_ = Atom("SAVE_TARGETS");
        utf8_ = Atom("UTF8_STRING");
        saved_ = Atom("QM_SAVED");
        // Owning this selection is how a clipboard manager announces itself to other programs. The
        // thread starts last, because it reads the window and atoms without a lock.
        xcb_set_selection_owner(c_, window_, manager_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ClipboardManager() {
        // The order matters: the thread uses the connection until it has been joined, so
        // disconnecting comes last. An idle thread sees the flag within about 50 ms.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(c_);
    }
    bool Running() const { return thread_.joinable(); }
    QByteArray Saved() {
        // The serving thread writes the text while the test thread may read it, so a copy is made
        // under the lock. Serve() calls this too and must not hold the mutex at that point, as it
        // is not recursive.
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    xcb_atom_t Atom(const char* name) {
        // The 0 asks the server to create the atom if it does not exist yet. The reply is
        // allocated by xcb and freed here.
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        // An X event is sent as 32 bytes, more than the notify structure fills, so it is laid over
        // a zeroed buffer of full size.
        char buffer[32] = {};
        auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(buffer);
        notify->response_type = XCB_SELECTION_NOTIFY;
        notify->time = request.time;
        notify->requestor = request.requestor;
        notify->selection = request.selection;
        notify->target = request.target;
        // XCB_ATOM_NONE here tells the requestor that the conversion was refused.
        notify->property = property;
        xcb_send_event(c_, false, request.requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
        xcb_flush(c_);
    }

    // Saving takes two steps. A save request makes this thread ask the clipboard's owner for its
    // text; when the answer arrives, the text is stored, the clipboard is claimed and the first
    // requestor is told. One save request is remembered at a time.
    void Serve() {
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        xcb_selection_request_event_t pending{};
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                if (xcb_connection_has_error(c_)) return;
                // The wait is bounded so that the stop flag is checked even when no events arrive.
                poll(&p, 1, 50);
                continue;
            }
            // The top bit marks events sent by another client. A selection's owner sends its
            // notification that way, so the type would not match without the mask.
            int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                if (request.selection == manager_ && request.target == saveTargets_) {
                    // The text arrives later as a separate event, so the request is kept to be
                    // answered then.
                    pending = request;
                    xcb_convert_selection(c_, window_, clipboard_, utf8_, saved_, request.time);
                    xcb_flush(c_);
                } else if (request.selection == clipboard_ && request.target == utf8_) {
                    QByteArray text = Saved();
                    // The property is written before the notification, because the requestor reads
                    // it as soon as it is notified.
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, utf8_, 8,
                                        static_cast<uint32_t>(text.size()), text.constData());
                    Notify(request, request.property);
                } else {
                    // Other targets are refused explicitly, so the requestor is not left waiting
                    // for an answer.
                    Notify(request, XCB_ATOM_NONE);
                }
            } else if (type == XCB_SELECTION_NOTIFY) {
                auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                if (notify->property != XCB_ATOM_NONE) {
                    // The 1 asks for the property to be deleted once read. The length counts
                    // 32-bit units, so 1 << 16 allows 262144 bytes.
                    auto* reply = xcb_get_property_reply(
                        c_, xcb_get_property(c_, 1, window_, saved_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
                    if (reply) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        text_ = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                           xcb_get_property_value_length(reply));
                        std::free(reply);
                    }
                    // Claimed after the text is stored, and by the thread that answers requests,
                    // so a paste cannot be served before the copy has been made.
                    xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
                }
                // This reply lets the program that is leaving know whether its clipboard was
                // saved, so it comes after the claim.
                Notify(pending, notify->property != XCB_ATOM_NONE ? pending.property : xcb_atom_t{XCB_ATOM_NONE});
            }
            std::free(event);
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t manager_ = 0, clipboard_ = 0, saveTargets_ = 0, utf8_ = 0, saved_ = 0;
    std::atomic<bool> stop_{false};
    // Guards text_ alone; the atoms and the window are fixed before the thread starts.
    std::mutex mutex_;
    QByteArray text_;
    std::thread thread_;
};

// What a window manager sends when the user clicks a window's close box.
bool SendCloseRequest(const QString& display, xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    auto atom = [c](const char* name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    };
    bool ok = !xcb_connection_has_error(c);
    if (ok) {
        char buffer[32] = {};
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(buffer);
        message->response_type = XCB_CLIENT_MESSAGE;
        message->format = 32;
        message->window = window;
        message->type = atom("WM_PROTOCOLS");
        // This protocol message asks the program to close its window itself, so its own close
        // handling runs, unlike destroying the window from outside.
        message->data.data32[0] = atom("WM_DELETE_WINDOW");
        message->data.data32[1] = XCB_CURRENT_TIME;
        // Wait for the server to take it: a connection closed right after the request can lose it.
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_send_event_checked(c, false, window, XCB_EVENT_MASK_NO_EVENT, buffer));
        ok = error == nullptr;
        std::free(error);
    }
    xcb_disconnect(c);
    return ok;
}

class MoodquestOnX11 : public qm::testing::X11Session {
protected:
    QProcess mood;

    void TearDown() override {
        // The program is stopped before the base class shuts down the X server it is connected to.
        // When the setup was skipped it was never started, and this does nothing.
        if (mood.state() != QProcess::NotRunning) {
            mood.kill();
            mood.waitForFinished();
        }
        X11Session::TearDown();
    }

    // The search is limited to processes with this test's DISPLAY, so a holder on another display
    // is not counted.
    qint64 HolderPid() { return ProcessWithArgument("--hold-clipboard"); }

    // Starts moodquest and goes through it by keyboard: Enter on each box, `answer` and Enter on
    // each statement. Fails the test at the first window that does not come.
    void AnswerEverything(const QString& answer) {
        mood.setProcessEnvironment(env);
        mood.start(kMoodquest, {});
        // A failed assertion returns from this helper alone, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(mood.waitForStarted());
        QString previous;
        for (int box = 0; box < 3; ++box) {
            // The boxes share one title, so the id of the box just dismissed is excluded;
            // otherwise it could be found again while it is closing.
            QString id = WaitForWindow(QStringLiteral("^moodquest$"), previous);
            ASSERT_FALSE(id.isEmpty()) << "introduction box " << box + 1 << ", " << VisibleWindows();
            ASSERT_TRUE(Press(id, QStringLiteral("Return")));
            previous = id;
        }
        for (int n = 1; n <= 14; ++n) {
            // The number in the title makes each window distinct, and its appearance shows that
            // the previous answer was accepted.
            QString id = WaitForWindow(QStringLiteral("^Question %1 of 14$").arg(n));
            ASSERT_FALSE(id.isEmpty()) << "statement " << n << ", " << VisibleWindows();
            ASSERT_TRUE(Press(id, answer));
            ASSERT_TRUE(Press(id, QStringLiteral("Return")));
        }
        QString result = WaitForWindow(QStringLiteral("^moodquest$"), previous);
        ASSERT_FALSE(result.isEmpty()) << "result box, " << VisibleWindows();
        ASSERT_TRUE(Press(result, QStringLiteral("Return")));
        ASSERT_TRUE(mood.waitForFinished(15000)) << "moodquest did not end after its result";
    }
};

TEST_F(MoodquestOnX11, WithoutAManagerAHolderServesTheResultUntilAnotherProgramTakesOver) {
    ASSERT_NO_FATAL_FAILURE(AnswerEverything(QStringLiteral("1")));
    EXPECT_EQ(mood.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(mood.readAllStandardOutput()), kAllFirstAnswers + QLatin1Char('\n'));

    // moodquest has already ended here, so another process must be serving the text.
    EXPECT_EQ(ClipboardText(), kAllFirstAnswers);
    ASSERT_NE(HolderPid(), 0) << "no clipboard holder serves the result";

    QProcess other;
    other.setProcessEnvironment(env);
    // With -quiet xclip stays in the foreground, so this QProcess can stop it later.
    other.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(other.waitForStarted());
    // Runs on every way out of the test, including an assertion that returns early.
    auto stopOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
    });
    other.write("pasted elsewhere");
    other.waitForBytesWritten(5000);
    // xclip reads its input to the end before it takes the clipboard, so the channel has to be
    // closed.
    other.closeWriteChannel();
    // The holder notices the loss of the clipboard in its own time, so its exit is polled for up
    // to 10 seconds.
    QElapsedTimer timer;
    timer.start();
    while (HolderPid() != 0 && timer.elapsed() < 10000) QThread::msleep(100);
    EXPECT_EQ(HolderPid(), 0) << "the holder outlived losing the clipboard";
    EXPECT_EQ(ClipboardText(), QStringLiteral("pasted elsewhere"));
}

TEST_F(MoodquestOnX11, WithAManagerTheResultIsHandedToIt) {
    // Declared in the test body, so it disconnects before TearDown stops the server.
    ClipboardManager manager(display);
    ASSERT_TRUE(manager.Running());
    ASSERT_NO_FATAL_FAILURE(AnswerEverything(QStringLiteral("1")));
    EXPECT_EQ(mood.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(manager.Saved()), kAllFirstAnswers);
    EXPECT_EQ(HolderPid(), 0) << "a holder was started although a manager runs";
    // With moodquest gone and no holder running, this text is served by the manager from its copy.
    EXPECT_EQ(ClipboardText(), kAllFirstAnswers);
}

TEST_F(MoodquestOnX11, ClosingTheWindowEndsWithoutAResultAndLeavesTheClipboardAlone) {
    QProcess letter;
    letter.setProcessEnvironment(env);
    letter.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                           QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(letter.waitForStarted());
    auto stopLetter = qScopeGuard([&] {
        letter.kill();
        letter.waitForFinished();
    });
    letter.write("text copied from a letter");
    letter.waitForBytesWritten(5000);
    letter.closeWriteChannel();
    // xclip takes the clipboard some time after its input ends. Waiting until the text can be read
    // back ensures it was there before moodquest starts.
    QElapsedTimer timer;
    timer.start();
    while (ClipboardText() != QStringLiteral("text copied from a letter") && timer.elapsed() < 5000) QThread::msleep(50);

    mood.setProcessEnvironment(env);
    mood.start(kMoodquest, {});
    ASSERT_TRUE(mood.waitForStarted());
    QString previous;
    for (int box = 0; box < 3; ++box) {
        QString id = WaitForWindow(QStringLiteral("^moodquest$"), previous);
        ASSERT_FALSE(id.isEmpty());
        ASSERT_TRUE(Press(id, QStringLiteral("Return")));
        previous = id;
    }
    QString form = WaitForWindow(QStringLiteral("^Question 1 of 14$"));
    ASSERT_FALSE(form.isEmpty());
    ASSERT_TRUE(Press(form, QStringLiteral("Escape")));  // not a way out
    // Statement 1 is answered, for 2 points, so the window is closed with a partial score in
    // place.
    ASSERT_TRUE(Press(form, QStringLiteral("2")));
    ASSERT_TRUE(Press(form, QStringLiteral("Return")));
    form = WaitForWindow(QStringLiteral("^Question 2 of 14$"));
    ASSERT_FALSE(form.isEmpty()) << "Escape ended the questionnaire";
    // xdotool prints window ids in decimal, which toUInt reads by default.
    ASSERT_TRUE(SendCloseRequest(display, form.toUInt()));
    ASSERT_TRUE(mood.waitForFinished(10000));
    // The exit code separates an abandoned questionnaire from a finished one, which gives 0 in the
    // tests above.
    EXPECT_EQ(mood.exitCode(), 1);
    EXPECT_EQ(mood.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(HolderPid(), 0);
    EXPECT_EQ(ClipboardText(), QStringLiteral("text copied from a letter"));
}

}  // namespace
