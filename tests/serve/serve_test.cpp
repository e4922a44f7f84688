// quillmarks3 serve as a caller meets it: a private session bus of its own, the service started
// on it, and calls made through QtDBus: runs, filings, refusals, introspection, callers that
// arrive together, a second service, the windows with and without a display, and a clean stop.
#include "host/host.h"
#include "platform/hostcom/host_messenger.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "platform/wordproc/wordproc.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

const QString kService = QStringLiteral("org.quillmarks.Quillmarks3");
const QString kPath = QStringLiteral("/org/quillmarks/Quillmarks3");
const QString kInterface = QStringLiteral("org.quillmarks.Quillmarks3");
// Name carried by refusals that a method makes itself. A wrong argument type or an unknown method
// comes back under a standard org.freedesktop.DBus.Error name instead, so a test can tell the two
// kinds apart.
const QString kError = QStringLiteral("org.quillmarks.Quillmarks3.Error");
// Milliseconds, so two minutes: long enough that a slow run is not mistaken for a missing answer.
constexpr int kCallTimeout = 120000;

// A session bus of our own, gone with this object however the test ends.
class PrivateBus {
public:
    // Starts the daemon and blocks until it has printed its address. --nofork keeps it a direct
    // child, so the kill in the destructor reaches the daemon itself, and --print-address=1 sends
    // the address to standard output, where it is read.
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        // A constructor cannot fail the test, so a daemon that did not start shows as an empty
        // address().
        if (!daemon_.waitForStarted(10000)) return;
        while (!address_.contains('\n') && daemon_.waitForReadyRead(10000)) address_ += daemon_.readAllStandardOutput();
        // The pipe may hand over the address in pieces, so reading went on until the newline. That
        // newline has to go before the text can serve as a bus address.
        address_ = address_.trimmed();
    }
    ~PrivateBus() {
        // The wait after the kill lets the child be reaped before QProcess is destroyed.
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    QString address() const { return QString::fromUtf8(address_); }

private:
    QProcess daemon_;
    QByteArray address_;
};

// One quillmarks3 serve on a bus, stopped with this object.
class Service {
public:
    // `display`: whether the service can reach a window system (offscreen).
    Service(const PrivateBus& bus, const QString& hostDir, bool display, const QStringList& options = {},
            const QString& workerFaults = {}) {
        // Starts from the caller's environment, so that paths and the like still hold, and then
        // overrides what would tie the service to the machine the test runs on.
        auto env = QProcessEnvironment::systemEnvironment();
        // A comma-separated list of fault:file pairs, such as "crash:crash.docx,hang:hang.docx".
        // The file name decides which call meets the fault.
        if (!workerFaults.isEmpty()) env.insert(QStringLiteral("QUILLMARKS_TEST_WORKER_FAULTS"), workerFaults);
        // Puts the service on the test's bus and not on the session bus of whoever runs the test.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), QDir(hostDir).filePath(QLatin1String(host::kRegistryFile)));
        // Both go whatever `display` says. A developer's desktop would otherwise give the service
        // a window system in the tests that expect it to have none.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process_.setProcessEnvironment(env);
        process_.setStandardInputFile(QProcess::nullDevice());
        // waitForReadyRead reports data on the current read channel alone. The service's messages
        // come on standard error, so without this line the waits below would not wake for them.
        process_.setReadChannel(QProcess::StandardError);
        // Returns without waiting for the service to be ready; a test calls WaitUntilServing
        // before its first call. A program that cannot be started ends up as NotRunning, which
        // makes that wait answer false.
        process_.start(QStringLiteral(QM_BIN_DIR "/quillmarks3"), QStringList{"serve"} + options);
    }
    // Asks for an orderly stop first and kills after 30 seconds. The last wait reaps a killed
    // process and returns at once for one that has already ended. A service the test has finished
    // itself is skipped.
    ~Service() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(30000)) process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // Waits until the service says it is on the bus; false when it ended first.
    bool WaitUntilServing() {
        // What is read is added to err_ and kept, so the later counts in WaitUntilSaid and the
        // text from err() still include the start-up messages.
        while (!err_.contains("is on the session bus")) {
            if (process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(1000);
            err_ += process_.readAllStandardError();
        }
        return true;
    }
    // Waits until standard error has said `text` `times` times; false when the deadline passed.
    bool WaitUntilSaid(const QString& text, int times, int msecs = 60000) {
        // The count runs over everything said since the start, not just what is new, so `times` is
        // a total for the life of the service.
        QDeadlineTimer deadline(msecs);
        while (QString::fromLocal8Bit(err_).count(text) < times) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(100);
            err_ += process_.readAllStandardError();
        }
        return true;
    }
    // Waits for the end; the exit code, or -1 when it did not end or crashed.
    int Finish() {
        // QProcess::waitForFinished also answers false for a process already seen to have ended,
        // so call this once, before another method has noticed the end. A second call would give
        // -1 even after a normal exit.
        if (!process_.waitForFinished(30000) || process_.exitStatus() != QProcess::NormalExit) return -1;
        return process_.exitCode();
    }
    // Sends SIGTERM and returns at once; Finish is what waits for the result.
    void Terminate() { process_.terminate(); }
    // While the service runs, this reads until it has been quiet for 200 ms, so a call on a live
    // service costs at least that long. The final read picks up what was left in the pipe when the
    // process ended. The result is the whole log since the start.
    QString err() {
        while (process_.state() == QProcess::Running && process_.waitForReadyRead(200)) err_ += process_.readAllStandardError();
        err_ += process_.readAllStandardError();
        return QString::fromLocal8Bit(err_);
    }

private:
    QProcess process_;
    // Standard error so far. WaitUntilServing, WaitUntilSaid and err() all append to it and none
    // of them clears it.
    QByteArray err_;
};

// Wraps a value so that it travels as a D-Bus variant (v). Without this a string would go out as s
// and a double as d, and AddToPtRecord, which takes (ivvvvv), would not match.
QVariant Var(const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); }

// The practice and the letters folder are made once and shared by the tests, and SetUp resets just
// the host state. Filled copies and filed entries therefore outlive the test that made them, so a
// new test should use file names and entry texts of its own when it checks for absence or counts.
class Serve : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        host::PracticeOptions options;
        // The tests use patients 1 to 8, so this must not drop below what they need; 99999 serves
        // as the id that does not exist.
        options.patients = 10;
        // A fixed day, so the practice does not depend on when the test runs.
        options.today = QDate(2026, 1, 1);
        host::CreatePractice(HostDir(), options);
        QDir(dir->path()).mkdir(QStringLiteral("letters"));
        // The letter and a template whose If has no clause: an error the engine reports itself.
        WriteTemplate(Letter(), wptest::run("Dear ") + wptest::run("Patient.forename", "FF0000") +
                                    wptest::run(" ") + wptest::run("Patient.surname", "FF0000"));
        WriteTemplate(Letters("bad-if.docx"), wptest::run("If(a)", "FF0000") + wptest::run(" no clause"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Saves an empty state, which leaves no patient selected. The refusal of patient 0 in the
    // failures test depends on this, since an earlier test may have selected somebody.
    void SetUp() override { hostcom::SaveHostState(HostDir(), {}); }

    // Puts the runs into a single paragraph, so the filled letter reads as one line that can be
    // compared whole.
    static void WriteTemplate(const QString& path, const std::string& runs) {
        wptest::writeZip(path, wptest::basicDocx("<w:p>" + runs + "</w:p>"));
    }
    static QString HostDir() { return QDir(dir->path()).filePath(QStringLiteral("host")); }
    static QString Letters(const QString& name) { return QDir(dir->path()).filePath(QStringLiteral("letters/") + name); }
    static QString Letter() { return Letters(QStringLiteral("letter.docx")); }

    // Asks the database through the quillmarks-host tool in a process of its own, so a test sees
    // what was really stored. The output is a heading line followed by one line per row with tabs
    // between columns. If the tool does not run, the result is empty.
    static QString Sql(const QString& query) {
        QProcess p;
        p.start(QStringLiteral(QM_BIN_DIR "/quillmarks-host"), {"sql", HostDir(), query});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // "dear forename surname" of a patient; the letter writes names in its own case.
    static QString Dear(int patient) { return QStringLiteral("dear ") + Name(patient).toLower(); }
    static QString Name(int patient) {
        const QStringList lines =
            Sql(QStringLiteral("select forename1 || ' ' || surname from patient where entity_id = %1").arg(patient)).split('\n');
        return lines.value(1).trimmed();
    }
    // Reads the document back with the project's own word-processor code, in the test process.
    // trimmed() drops the paragraph end, and callers lower the case before comparing with Dear.
    static QString Text(const QString& path) {
        wordproc::Application app;
        return app.Documents().Open(path).Content().Text().trimmed();
    }

    // Builds the message without sending it, so the same call can be made blocking through Call or
    // left pending through asyncCall.
    static QDBusMessage Method(const QString& name, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, name);
        m.setArguments(args);
        return m;
    }
    // Blocks until the answer comes. A refusal or a timeout is returned as a message of type
    // ErrorMessage, so callers check type() before they use the arguments.
    static QDBusMessage Call(QDBusConnection& c, const QString& name, const QVariantList& args) {
        return c.call(Method(name, args), QDBus::Block, kCallTimeout);
    }

    static QTemporaryDir* dir;
};
QTemporaryDir* Serve::dir = nullptr;

// A service on its own bus with a client connection, for one test.
struct Running {
    // The members are built in the order they are declared: bus, service, connection. That order
    // matters, because the service and the connection both need the address of a bus that is
    // already up. Destruction runs the other way, so the service is stopped while its bus still
    // exists.
    Running(const QString& hostDir, bool display, const QStringList& options = {}, const QString& workerFaults = {})
        : service(bus, hostDir, display, options, workerFaults),
          connection(QDBusConnection::connectToBus(bus.address(), QStringLiteral("client-%1").arg(++count))) {}
    // QtDBus keeps connections by name beyond the life of the QDBusConnection object, so this one
    // has to be dropped by name.
    ~Running() { QDBusConnection::disconnectFromBus(connection.name()); }
    PrivateBus bus;
    Service service;
    QDBusConnection connection;
    // Makes the names client-1, client-2 and so on. connectToBus hands back the existing
    // connection for a name it knows, which could belong to the bus of an earlier test.
    static inline int count = 0;
};

TEST_F(Serve, RunAnswersTheFilledCopyBesideTheTemplate) {
    Running r(HostDir(), false);
    // Checked first, so that a missing dbus-daemon shows as such and not as a service that failed
    // to start.
    ASSERT_FALSE(r.bus.address().isEmpty());
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    QFile original(Letter());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    // An id that is passed wins over the selection, and 0 means the selected patient. {3, 0, 3}
    // runs with nobody selected, {0, 4, 4} falls back on the selection, and {6, 2, 6} fills for 6
    // although 2 is selected.
    struct Case {
        int argument;   // PatId as the caller passes it
        int selected;   // the patient selected in Nelvia (0: none)
        int filledFor;
    } cases[] = {{3, 0, 3}, {0, 4, 4}, {6, 2, 6}};
    for (const Case& k : cases) {
        if (k.selected) hostcom::SelectPatient(HostDir(), k.selected, 0);
        const QDBusMessage reply = Call(r.connection, "QuillmarksRun", {Letter(), k.argument});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        const QString filled = reply.arguments().value(0).toString();
        // The copy is named after the template and the patient: letter.docx for patient 4 gives
        // letter-filled-4.docx in the same folder.
        EXPECT_EQ(filled, Letters(QStringLiteral("letter-filled-%1.docx").arg(k.filledFor)));
        ASSERT_TRUE(QFile::exists(filled));
        EXPECT_EQ(Text(filled).toLower(), Dear(k.filledFor)) << k.argument;
    }
    // Opened again after the runs, so the bytes compared are those now on disk.
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before) << "the template is never written";
}

TEST_F(Serve, FilingPutsTheEntryInTheHostDatabase) {
    Running r(HostDir(), false);
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    hostcom::SelectPatient(HostDir(), 5, 0);
    // A number arrives as a number and is filed in the fixed form; text stays text.
    const QDBusMessage reply = Call(r.connection, "AddToPtRecord",
                                    {5, Var("388m."), Var("E2B.."), Var("PHQ over the bus"), Var(7.5), Var("12")});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0), QVariant(true));
    // The number is an entry of its own; the score goes with the second read code.
    const QString rows = Sql("select read_code, num_result, read_code2, numeric1 from clinical where master_id = 5 and "
                             "text = 'PHQ over the bus' order by num_result");
    // One call gives two rows. The number 7.5 stands as num_result beside the first code, 388m.,
    // and the score "12" stands as numeric1 beside E2B.. in read_code2. The tabs in the patterns
    // tie each value to its column.
    EXPECT_TRUE(rows.contains("388m.\t7.5\t")) << rows.toStdString();
    EXPECT_TRUE(rows.contains("\tE2B..\t12")) << rows.toStdString();
}

TEST_F(Serve, FailuresAreBusErrorsWithNumberAndDescription) {
    // With abort, an error inside a template ends the run and reaches the caller; the bad-if.docx
    // case relies on it.
    Running r(HostDir(), false, {"--on-error", "abort"});
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    // The file must exist, or the refusal would be about a missing document and not about its
    // kind.
    QFile notes(Letters("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a letter");
    notes.close();
    // An array inside a variant fits the method's signature, so the call gets past the type check
    // and the refusal comes from the method's own look at the value.
    const QVariant array = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QStringList{"a", "b"})));

    // The cases go from the method's own refusals, with kError and a 0x number, to the last two,
    // which are refused before a method runs: (ss) where (si) is wanted, and a name that is not
    // offered.
    struct Case {
        const char* method;
        QVariantList args;
        QString error;
        QString message;  // the start of the message
    } cases[] = {
        {"QuillmarksRun", {"letters/letter.docx", 1}, kError, "0x80070057: the document must be named by an absolute path"},
        {"QuillmarksRun", {Letters("missing.docx"), 1}, kError, "0x80070002: there is no document " + Letters("missing.docx")},
        {"QuillmarksRun", {Letters("notes.txt"), 1}, kError, "0x80070057: " + Letters("notes.txt") + " is not a word-processor document"},
        {"QuillmarksRun", {Letter(), -4}, kError, "0x80070057: the patient id must be a host patient id"},
        {"QuillmarksRun", {Letter(), 99999}, kError, "0x80070057: no patient 99999 in the host"},
        {"QuillmarksRun", {Letter(), 0}, kError, "0x80070057: no patient is selected in Nelvia; nothing was written"},
        {"QuillmarksRun", {Letters("bad-if.docx"), 1}, kError,
         "0x80040400: Malformed THEN{<Clause>} (in Template Extractor; the run was aborted and nothing was written)"},
        {"AddToPtRecord", {99999, Var("388m."), Var(""), Var(""), Var(""), Var("")}, kError, "0x80070057: no patient 99999 in the host"},
        {"AddToPtRecord", {5, array, Var(""), Var(""), Var(""), Var("")}, kError, "0x80070057: ReadCode must be text or a number"},
        {"ShowHelper", {Letter()}, kError, "0x80004005: the tag builder window needs a display"},
        {"RunQMarksUpgrade", {""}, kError, "0x80004005: the template updater window needs a display"},
        {"QuillmarksRun", {Letter(), "1"}, "org.freedesktop.DBus.Error.InvalidArgs", "QuillmarksRun takes (si), not (ss)"},
        {"Quit", {}, "org.freedesktop.DBus.Error.UnknownMethod", "Quillmarks3 has no method Quit"},
    };
    for (const Case& k : cases) {
        const QDBusMessage reply = Call(r.connection, k.method, k.args);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << k.method << " " << k.message.toStdString();
        EXPECT_EQ(reply.errorName(), k.error) << k.message.toStdString();
        // Compares the start alone, so text after the listed part may change without failing the
        // test.
        EXPECT_TRUE(reply.errorMessage().startsWith(k.message)) << reply.errorMessage().toStdString();
    }
    EXPECT_EQ(QDir(Letters("")).entryList({"bad-if-filled*", "missing-filled*", "notes-filled*"}, QDir::Files), QStringList())
        << "a failed run writes nothing";
    // Closing windows that were never shown does nothing, also without a display.
    EXPECT_EQ(Call(r.connection, "CloseHelper", {""}).type(), QDBusMessage::ReplyMessage);
}

TEST_F(Serve, IntrospectionDescribesTheSixMethods) {
    Running r(HostDir(), false);
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    const QDBusMessage reply = r.connection.call(
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Introspectable", "Introspect"), QDBus::Block,
        kCallTimeout);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // method -> its arguments as "direction type" in order.
    std::map<QString, QStringList> methods;
    // Walks the XML once and remembers the last interface and method seen, so an arg element is
    // booked to the method it stands in.
    QXmlStreamReader xml(reply.arguments().value(0).toString());
    QString interface, method;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("interface")) interface = xml.attributes().value("name").toString();
        // Skips the elements of other interfaces the object may describe, so their methods do not
        // end up in the map.
        if (interface != kInterface) continue;
        // The bare methods[method] creates the entry even when no arg follows, so a method without
        // arguments would still show up in the comparison.
        if (xml.name() == QLatin1String("method")) method = xml.attributes().value("name").toString(), methods[method];
        if (xml.name() == QLatin1String("arg"))
            methods[method] << xml.attributes().value("direction").toString() + " " + xml.attributes().value("type").toString();
    }
    // atEnd() is also true after a parse error, so a broken document would otherwise look like a
    // short one.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    const std::map<QString, QStringList> expected = {
        {"AddToPtRecord", {"in i", "in v", "in v", "in v", "in v", "in v", "out b"}},
        {"QuillmarksRun", {"in s", "in i", "out s"}},
        {"QuillmarksRunPdf", {"in s", "in i", "out s", "out s"}},
        {"ShowHelper", {"in s"}},
        {"CloseHelper", {"in s"}},
        {"RunQMarksUpgrade", {"in s"}},
    };
    // Comparing whole maps fails on a missing method, an extra one, or arguments in another order.
    EXPECT_EQ(methods, expected);
}

TEST_F(Serve, CallersArrivingTogetherAreEachAnswered) {
    // With the progress window, whose repaints let bus messages in while a run works.
    Running r(HostDir(), true, {"--gui"});
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    // A second client, as a second macro would be.
    QDBusConnection other = QDBusConnection::connectToBus(r.bus.address(), QStringLiteral("other-client"));
    // asyncCall returns without waiting, so the three calls are on their way before the first
    // answer is awaited.
    QDBusPendingCall first = r.connection.asyncCall(Method("QuillmarksRun", {Letter(), 7}), kCallTimeout);
    QDBusPendingCall second = other.asyncCall(Method("QuillmarksRun", {Letter(), 8}), kCallTimeout);
    QDBusPendingCall third = r.connection.asyncCall(Method("CloseHelper", {""}), kCallTimeout);
    first.waitForFinished();
    second.waitForFinished();
    third.waitForFinished();
    // Pairs each answer with the patient its caller asked for; swapped replies would show up as
    // the wrong name in the letter.
    for (auto [call, patient] : {std::pair{&first, 7}, std::pair{&second, 8}}) {
        ASSERT_FALSE(call->isError()) << call->error().message().toStdString();
        const QString filled = call->reply().arguments().value(0).toString();
        EXPECT_EQ(Text(filled).toLower(), Dear(patient));
    }
    ASSERT_FALSE(third.isError()) << third.error().message().toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("other-client"));
    // One answer each, none twice: no call was run again or inside another.
    const QString log = r.service.err();
    // The service logs a line with the method and its result when a call is done. A count of 0
    // would mean the call was not logged, and 2 that it ran twice.
    EXPECT_EQ(log.count("QuillmarksRun: " + Letters("letter-filled-7.docx")), 1) << log.toStdString();
    EXPECT_EQ(log.count("QuillmarksRun: " + Letters("letter-filled-8.docx")), 1) << log.toStdString();
    EXPECT_EQ(log.count("CloseHelper: done"), 1) << log.toStdString();
}

TEST_F(Serve, ASecondServiceOnTheSameBusIsRefused) {
    Running r(HostDir(), false);
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    Service second(r.bus, HostDir(), false);
    // Finish comes before err(), because err() could notice the end of the process first and make
    // Finish answer -1.
    EXPECT_EQ(second.Finish(), 1);
    EXPECT_TRUE(second.err().contains("quillmarks3 serve: the name org.quillmarks.Quillmarks3 is already taken"))
        << second.err().toStdString();
    // The first still answers.
    EXPECT_EQ(Call(r.connection, "CloseHelper", {""}).type(), QDBusMessage::ReplyMessage);
}

TEST_F(Serve, AStopSignalEndsTheServiceCleanlyAndFreesTheName) {
    Running r(HostDir(), false);
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    r.service.Terminate();
    EXPECT_EQ(r.service.Finish(), 0) << r.service.err().toStdString();
    EXPECT_TRUE(r.service.err().contains("quillmarks3 serve: stopped")) << r.service.err().toStdString();
    // Asks the bus daemon and not the service, which has gone. The client's connection is to the
    // bus, so it still works.
    const QDBusMessage owner = r.connection.call(
        QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner")
        << kService);
    EXPECT_EQ(owner.arguments().value(0), QVariant(false));
}

TEST_F(Serve, WindowsOpenOnOneDocumentAndCloseHelperClosesThem) {
    Running r(HostDir(), true);
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    const QString other = Letters("bad-if.docx");
    // The steps build on one another, so their order matters: the letter holds the window,
    // bad-if.docx is refused while it does, and the same request succeeds after CloseHelper.
    struct Step {
        const char* method;
        QString document;
        bool answered;
    } steps[] = {
        {"ShowHelper", Letter(), true},
        {"ShowHelper", Letter(), true},   // shown again
        {"ShowHelper", other, false},     // the window is busy with the letter
        {"RunQMarksUpgrade", "", true},
        {"CloseHelper", "", true},
        {"ShowHelper", other, true},      // closed: free for another document
        {"CloseHelper", "", true},
        {"CloseHelper", "", true},        // nothing open: no effect
    };
    for (const Step& s : steps) {
        const QDBusMessage reply = Call(r.connection, s.method, {s.document});
        // Compares answered with refused and leaves the wording open; the message is printed if
        // they differ.
        EXPECT_EQ(reply.type() == QDBusMessage::ReplyMessage, s.answered)
            << s.method << " " << s.document.toStdString() << ": " << reply.errorMessage().toStdString();
    }
    // Runs are still served once the windows are closed.
    const QDBusMessage run = Call(r.connection, "QuillmarksRun", {Letter(), 2});
    ASSERT_EQ(run.type(), QDBusMessage::ReplyMessage) << run.errorMessage().toStdString();
    EXPECT_EQ(Text(run.arguments().value(0).toString()).toLower(), Dear(2));
}

// Waits for a pending call's answer until the deadline; false when none came.
bool Answered(QDBusPendingCall& call, QDeadlineTimer deadline) {
    while (!call.isFinished()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}

// What a template does to the worker filling it costs that call alone: a crash or a hang (stopped
// at the time limit) is an error for its caller, and the next caller is served by a new worker.
TEST_F(Serve, ATemplateThatCrashesOrHangsTheWorkerCostsOnlyItsCall) {
    // These are good letters under other names. The fault is chosen by file name, so what goes
    // wrong comes from the worker and not from the content.
    for (const char* name : {"crash.docx", "hang.docx"}) QFile::copy(Letter(), Letters(name));
    // Two seconds keeps the hang short and far below kCallTimeout, so the error seen is the
    // service's own and not a timeout in the client.
    Running r(HostDir(), false, {"--time-limit", "2"}, "crash:crash.docx,hang:hang.docx");
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    // The first crash and the hang are each followed by a good run for the same patient, which
    // shows that a working worker is back. The last crash is followed by the damaged template
    // below.
    struct Step {
        QString document;
        int patient;
        QString answer;  // the start of the error, or empty: the filled letter
    } steps[] = {
        {Letters("crash.docx"), 3, "0x80004005: the call's worker process crashed"},
        {Letter(), 3, ""},
        {Letters("hang.docx"), 4, "0x80004005: the call was stopped after 2 seconds, the service's time limit"},
        {Letter(), 4, ""},
        {Letters("crash.docx"), 5, "0x80004005: the call's worker process crashed"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.document.toStdString());
        const QDBusMessage reply = Call(r.connection, "QuillmarksRun", {s.document, s.patient});
        if (s.answer.isEmpty()) {
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            EXPECT_EQ(Text(reply.arguments().value(0).toString()).toLower(), Dear(s.patient));
        } else {
            ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorName(), kError);
            EXPECT_TRUE(reply.errorMessage().startsWith(s.answer)) << reply.errorMessage().toStdString();
        }
    }
    // A template whose damage once crashed the engine (a table Quillmark with a cut settings
    // part): whatever its own answer, the caller gets one and the next call is served.
    wptest::Parts damaged = wptest::readZip(QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx"));
    std::string& settings = damaged["word/settings.xml"];
    // Half of the part is cut off, so its XML stops in the middle while the zip around it is still
    // written whole.
    settings.resize(settings.size() / 2);
    wptest::writeZip(Letters("damaged.docx"), damaged);
    for (int patient : {1, 2}) {
        const QDBusMessage reply = Call(r.connection, "QuillmarksRun", {Letters("damaged.docx"), patient});
        // NoReply is what a caller gets when the service vanishes or stays silent. A filled letter
        // or an ordinary refusal both pass, since a reply that is no error has an empty error
        // name.
        EXPECT_NE(reply.errorName(), "org.freedesktop.DBus.Error.NoReply") << reply.errorMessage().toStdString();
        const QDBusMessage next = Call(r.connection, "QuillmarksRun", {Letter(), patient});
        ASSERT_EQ(next.type(), QDBusMessage::ReplyMessage) << next.errorMessage().toStdString();
        EXPECT_EQ(Text(next.arguments().value(0).toString()).toLower(), Dear(patient));
    }
    // A filing is served too, and nothing was written for the calls that failed.
    hostcom::SelectPatient(HostDir(), 5, 0);
    const QDBusMessage filed = Call(r.connection, "AddToPtRecord", {5, Var("388m."), Var(""), Var("after a crash"), Var(""), Var("")});
    ASSERT_EQ(filed.type(), QDBusMessage::ReplyMessage) << filed.errorMessage().toStdString();
    EXPECT_EQ(filed.arguments().value(0), QVariant(true));
    // damaged-filled* is left out on purpose, as that template may be answered either way.
    EXPECT_EQ(QDir(Letters("")).entryList({"crash-filled*", "hang-filled*"}, QDir::Files), QStringList());
    // The service must still stop with exit code 0 after its workers have crashed and been
    // stopped.
    r.service.Terminate();
    EXPECT_EQ(r.service.Finish(), 0) << r.service.err().toStdString();
}

// QuillmarksRunPdf: the filled copy and its PDF, made by the office the worker keeps warm; a
// converter killed in the middle of a call costs that call's PDF only.
TEST_F(Serve, RunWithPdfAnswersTheCopyAndItsPdf) {
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed";
    QFile::copy(Letter(), Letters("pdfcrash.docx"));
    // The fault names the filled copy and not the template. The letter is therefore filled and
    // saved first, and the converter fails when it reaches pdfcrash-filled-4.docx.
    Running r(HostDir(), false, {}, "office-crash:pdfcrash-filled-4.docx");
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    // A good call, one that loses its converter, then a good one again, which shows that
    // conversion recovers within the same service.
    const struct {
        QString document;
        int patient;
        QString error;  // the start of the error, or empty: the copy and its PDF
    } steps[] = {
        {Letter(), 3, ""},
        {Letters("pdfcrash.docx"), 4,
         "0x80004005: the letter was saved as " + Letters("pdfcrash-filled-4.docx") +
             ", but its PDF was not made: LibreOffice ended while converting"},
        {Letter(), 5, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.patient);
        const QDBusMessage reply = Call(r.connection, "QuillmarksRunPdf", {s.document, s.patient});
        if (!s.error.isEmpty()) {
            ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_TRUE(reply.errorMessage().startsWith(s.error)) << reply.errorMessage().toStdString();
            // A failed call has no arguments to look at; the error text itself says where the
            // letter was saved.
            continue;
        }
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        const QString filled = Letters(QStringLiteral("letter-filled-%1.docx").arg(s.patient));
        EXPECT_EQ(reply.arguments().value(0).toString(), filled);
        const QString pdf = reply.arguments().value(1).toString();
        EXPECT_EQ(pdf, Letters(QStringLiteral("letter-filled-%1.pdf").arg(s.patient)));
        QProcess text;
        // The "-" makes pdftotext write to standard output, so no text file is left in the letters
        // folder.
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000));
        // Looks for the name anywhere in the text and ignores case, because the letter writes
        // names in its own case and pdftotext adds page and line breaks.
        EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(Name(s.patient), Qt::CaseInsensitive))
            << Name(s.patient).toStdString();
    }
}

// SIGTERM with callers waiting: each waiting caller is told at once that the service is
// stopping (while the call in hand is still held), and the call in hand is finished and answered.
TEST_F(Serve, AStopAnswersTheWaitingCallersAtOnceAndFinishesTheCallInHand) {
    const QString held = Letters("held.docx");
    QFile::copy(Letter(), held);
    QFile::copy(Letter(), Letters("waiting.docx"));
    // With this fault the worker creates held.docx.held when it takes the call and goes on once
    // that file is removed. The test thus decides how long the call in hand lasts.
    Running r(HostDir(), false, {}, "hold:held.docx");
    ASSERT_TRUE(r.service.WaitUntilServing()) << r.service.err().toStdString();
    QDBusConnection other = QDBusConnection::connectToBus(r.bus.address(), QStringLiteral("stop-client"));

    QDBusPendingCall inHand = r.connection.asyncCall(Method("QuillmarksRun", {held, 3}), kCallTimeout);
    const QDeadlineTimer start(60000);
    while (!QFile::exists(held + ".held") && !start.hasExpired()) QThread::msleep(10);
    // Nothing else may be sent before this holds, or one of the other calls could become the call
    // in hand.
    ASSERT_TRUE(QFile::exists(held + ".held")) << "the worker holds the first call";
    // Mixes two connections and three methods, so the answer on stopping is checked for runs, a
    // filing and a window call alike.
    std::vector<QDBusPendingCall> waiting = {
        r.connection.asyncCall(Method("QuillmarksRun", {Letters("waiting.docx"), 4}), kCallTimeout),
        other.asyncCall(Method("QuillmarksRun", {Letters("waiting.docx"), 5}), kCallTimeout),
        other.asyncCall(Method("AddToPtRecord", {5, Var("388m."), Var(""), Var("never filed"), Var(""), Var("")}),
                        kCallTimeout),
        r.connection.asyncCall(Method("CloseHelper", {""}), kCallTimeout),
    };
    // One line is logged per waiting call. The stop must not be sent before all four are in the
    // queue, or a late one would meet a service already stopping and test something else.
    ASSERT_TRUE(r.service.WaitUntilSaid("waits its turn", 4)) << r.service.err().toStdString();
    r.service.Terminate();

    // One limit of 30 seconds for the four answers together.
    const QDeadlineTimer deadline(30000);
    for (QDBusPendingCall& call : waiting) {
        ASSERT_TRUE(Answered(call, deadline)) << "a waiting caller is answered while the call in hand goes on";
        ASSERT_TRUE(call.isError());
        EXPECT_EQ(call.error().name(), kError);
        EXPECT_EQ(call.error().message(), "0x80004005: the Quillmarks3 service is stopping");
    }
    // Must be checked before the marker file is removed: it proves that the waiting callers were
    // answered while the first call was still held.
    EXPECT_FALSE(inHand.isFinished());
    QFile::remove(held + ".held");
    ASSERT_TRUE(Answered(inHand, QDeadlineTimer(60000)));
    ASSERT_FALSE(inHand.isError()) << inHand.error().message().toStdString();
    const QString filled = inHand.reply().arguments().value(0).toString();
    EXPECT_EQ(filled, Letters("held-filled-3.docx"));
    EXPECT_EQ(Text(filled).toLower(), Dear(3));
    // The service ends by itself once the call in hand is answered, and a stop with callers turned
    // away still counts as success.
    EXPECT_EQ(r.service.Finish(), 0) << r.service.err().toStdString();
    EXPECT_EQ(QDir(Letters("")).entryList({"waiting-filled*"}, QDir::Files), QStringList()) << "no waiting call ran";
    EXPECT_EQ(Sql("select count(*) from clinical where text = 'never filed'").split('\n').value(1).trimmed(), "0");
    QDBusConnection::disconnectFromBus(QStringLiteral("stop-client"));
}

}  // namespace
