/*
 * Exercises the host state file, the messenger that answers from it, the numbering of registered
 * messages and the select, close-all, login and logout commands. Tests that need state get a
 * temporary directory of their own, and the JSON file in it is what carries data from one call to
 * the next. A function or command writes that file, then a load or a messenger reads it back.
 * Steps within a test build on the state left by earlier ones, so their order matters.
 */
#include "platform/hostcom/host_messenger.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using hostcom::kConsultationManager;

// Delivery and reply are kept apart because they differ: a message the host does not know is
// delivered (1) yet answered with 0.
struct Asked {
    std::int32_t delivered;
    std::int32_t answer;
};

// Looks up the id and sends in one step, so tests can work with message names. The answer starts
// at -1, a value no test expects, so a reply that was never written shows up as a mismatch.
Asked Ask(hostcom::IHostMessenger& m, const QString& message, std::int32_t selector) {
    std::int32_t answer = -1;
    const std::int32_t delivered =
        m.SendToWindows(kConsultationManager, m.RegisterMessage(message), 0, 0, answer, selector);
    return {delivered, answer};
}

TEST(HostState, MissingFileIsAHostWithNoWindows) {
    QTemporaryDir dir;
    EXPECT_TRUE(hostcom::LoadHostState(dir.path()).consultationManagers.empty());
    hostcom::HostMessenger m(dir.path());
    EXPECT_EQ(m.CountWindows(kConsultationManager), 0);
    // Checks delivery alone: with no window open there is nobody to reply, so no particular answer
    // is expected.
    EXPECT_EQ(Ask(m, hostcom::kSelectedPatientMessage, 3).delivered, 0);
}

TEST(HostState, SelectingInASecondWindowOpensIt) {
    QTemporaryDir dir;
    // Asking for window 2 on an empty host has to create window 1 as well, which stays at patient
    // 0.
    hostcom::SelectPatient(dir.path(), 456, 0, 2);
    auto state = hostcom::LoadHostState(dir.path());
    ASSERT_EQ(state.consultationManagers.size(), 2u);
    EXPECT_EQ(state.consultationManagers[0].patient, 0);
    EXPECT_EQ(state.consultationManagers[1].patient, 456);
    // The window defaults to 1, so this fills the existing first entry and the count stays at 2.
    hostcom::SelectPatient(dir.path(), 123, 77);
    state = hostcom::LoadHostState(dir.path());
    ASSERT_EQ(state.consultationManagers.size(), 2u);
    EXPECT_EQ(state.consultationManagers[0].patient, 123);
    EXPECT_EQ(state.consultationManagers[0].consultation, 77);
    hostcom::CloseAll(dir.path());
    EXPECT_TRUE(hostcom::LoadHostState(dir.path()).consultationManagers.empty());
}

TEST(HostState, BadInputIsRefusedClearly) {
    QTemporaryDir dir;
    // Windows are numbered from 1, so 0 is out of range; the next call fails on its negative
    // patient.
    EXPECT_THROW(hostcom::SelectPatient(dir.path(), 1, 0, 0), hostcom::Error);
    EXPECT_THROW(hostcom::SelectPatient(dir.path(), -5), hostcom::Error);
    // The texts fail at successive depths: not JSON, an array as the root, a number where the
    // window list belongs, a patient given as text, and a fraction, which must be refused and not
    // rounded.
    for (const char* text : {"not json", "[1,2]", R"({"consultationManagers": 3})",
                             R"({"consultationManagers": [{"patient": "x"}]})",
                             R"({"consultationManagers": [{"patient": 1.5}]})"}) {
        QFile f(hostcom::HostStatePath(dir.path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        EXPECT_THROW(hostcom::LoadHostState(dir.path()), hostcom::Error) << text;
        // Construction has to succeed even over a bad file, because the state is read at each
        // call; the error belongs to the call.
        hostcom::HostMessenger m(dir.path());
        EXPECT_THROW(m.CountWindows(kConsultationManager), hostcom::Error) << text;
    }
}

TEST(HostMessenger, AnswersPerWindowAndMessage) {
    QTemporaryDir dir;
    hostcom::SelectPatient(dir.path(), 123, 40, 1);
    hostcom::HostMessenger m(dir.path());
    EXPECT_EQ(m.CountWindows(kConsultationManager), 1);
    // Another window kind counts as 0 even while a Consultation Manager is open.
    EXPECT_EQ(m.CountWindows(2), 0);
    struct Case {
        QString message;
        std::int32_t selector;
        std::int32_t delivered;
        std::int32_t answer;
    } one[] = {
        {hostcom::kSelectedPatientMessage, 3, 1, 123},
        {hostcom::kSelectedPatientMessage, 2, 1, 123},  // the last window is the only one
        {hostcom::kOpenConsultationMessage, 3, 1, 40},
        {QStringLiteral("SOME_OTHER_MESSAGE"), 3, 1, 0},
    };
    for (const auto& k : one) {
        const Asked a = Ask(m, k.message, k.selector);
        EXPECT_EQ(a.delivered, k.delivered) << k.message.toStdString() << k.selector;
        EXPECT_EQ(a.answer, k.answer) << k.message.toStdString() << k.selector;
    }
    // The messenger was built before this change, so seeing the second window proves it keeps no
    // copy of the state. Selector 2 now moves from patient 123 to 456.
    hostcom::SelectPatient(dir.path(), 456, 0, 2);
    EXPECT_EQ(m.CountWindows(kConsultationManager), 2);
    EXPECT_EQ(Ask(m, hostcom::kSelectedPatientMessage, 2).answer, 456);
    EXPECT_EQ(Ask(m, hostcom::kOpenConsultationMessage, 2).answer, 0);
}

TEST(HostMessenger, RegisteredIdsAreStableDistinctAndInRange) {
    QTemporaryDir dir;
    hostcom::HostMessenger m(dir.path());
    const std::int32_t patient = m.RegisterMessage(hostcom::kSelectedPatientMessage);
    const std::int32_t consultation = m.RegisterMessage(hostcom::kOpenConsultationMessage);
    EXPECT_NE(patient, consultation);
    EXPECT_EQ(patient, hostcom::RegisteredMessageId(hostcom::kSelectedPatientMessage));
    for (std::int32_t id : {patient, consultation}) {
        // 0xC000 to 0xFFFF is the range Windows reserves for registered window messages.
        EXPECT_GE(id, 0xC000);
        EXPECT_LE(id, 0xFFFF);
    }
    // An empty name gets 0, which the interface defines as failure.
    EXPECT_EQ(m.RegisterMessage(""), 0);
}

// The ids are constants, not per-process hashes: a process that registers a name and one that
// answers it must agree, and the host's two questions must never share an id.
TEST(HostMessenger, RegisteredIdsAreTheSameInEveryProcess) {
    // Changing the letter case must not change the id: both spellings give 0xC001 in one pair and
    // 0xC591 in the other.
    const struct {
        QString name;
        std::int32_t id;
    } cases[] = {
        {hostcom::kSelectedPatientMessage, 0xC000},
        {hostcom::kOpenConsultationMessage, 0xC001},
        {hostcom::kOpenConsultationMessage.toLower(), 0xC001},
        {QStringLiteral("PRYX_OTHER"), 0xFF05},
        {QStringLiteral("TaskbarCreated"), 0xC591},
        {QStringLiteral("taskbarcreated"), 0xC591},
    };
    for (const auto& c : cases) EXPECT_EQ(hostcom::RegisteredMessageId(c.name), c.id) << c.name.toStdString();
}

TEST(HostMessenger, NoOtherNameTakesTheHostsMessageIds) {
    const std::int32_t patient = hostcom::RegisteredMessageId(hostcom::kSelectedPatientMessage);
    const std::int32_t consultation = hostcom::RegisteredMessageId(hostcom::kOpenConsultationMessage);
    // The range has 16384 ids, so 200000 names give about twelve per id. Without reserved ids, a
    // clash with the host's two would be almost certain.
    for (int i = 0; i < 200000; ++i) {
        const QString name = QStringLiteral("PRYX_E9F03C60B2FD11d388B400C04FC19B17_%1").arg(i);
        // At 15 and 17 the loop builds the host's own two names, which rightly hold these ids.
        if (name == hostcom::kSelectedPatientMessage || name == hostcom::kOpenConsultationMessage) continue;
        const std::int32_t id = hostcom::RegisteredMessageId(name);
        ASSERT_NE(id, patient) << name.toStdString();
        ASSERT_NE(id, consultation) << name.toStdString();
    }
}

}  // namespace

#include "platform/hostcom/host_commands.h"

namespace {

TEST(HostCommands, SelectAndCloseAll) {
    QTemporaryDir dir;
    const QString d = dir.path();
    EXPECT_EQ(hostcom::SelectCommand({d, "--patient", "123", "--consultation", "40"}), 0);
    // Opening window 2 must leave window 1 and its consultation 40 as they were.
    EXPECT_EQ(hostcom::SelectCommand({d, "--patient", "456", "--window", "2"}), 0);
    auto state = hostcom::LoadHostState(d);
    ASSERT_EQ(state.consultationManagers.size(), 2u);
    EXPECT_EQ(state.consultationManagers[0].consultation, 40);
    EXPECT_EQ(state.consultationManagers[1].patient, 456);
    EXPECT_EQ(hostcom::CloseAllCommand({d}), 0);
    EXPECT_TRUE(hostcom::LoadHostState(d).consultationManagers.empty());
}

TEST(HostCommands, BadInputExitsOneAndChangesNothing) {
    QTemporaryDir dir;
    const QString d = dir.path();
    const QStringList bad[] = {
        {},
        {d},                                          // no patient
        {d, "--patient"},                             // no value
        {d, "--patient", "abc"},
        {d, "--patient", "-3"},
        {d, "--patient", "1", "--window", "0"},
        {d, "--patient", "1", "--colour", "red"},
        {d, d, "--patient", "1"},
        {d + "/missing", "--patient", "1"},
    };
    for (const auto& args : bad) EXPECT_EQ(hostcom::SelectCommand(args), 1) << args.join(' ').toStdString();
    // Some rows are valid up to a late mistake, such as the unknown option after a good patient,
    // so the arguments have to be checked before anything is written.
    EXPECT_FALSE(QFile::exists(hostcom::HostStatePath(d)));
    EXPECT_EQ(hostcom::CloseAllCommand({}), 1);
    EXPECT_EQ(hostcom::CloseAllCommand({d + "/missing"}), 1);
    EXPECT_EQ(hostcom::SelectCommand({"--help"}), 0);
}

TEST(HostCommands, LoginShowsTheHostsWindowsUntilLogoutAndSurvivesClosingConsultationManagers) {
    QTemporaryDir dir;
    const QString d = dir.path();
    // Reads the state again at each use, so the same helper shows the effect of each command.
    auto titles = [&] {
        QStringList out;
        for (const auto& w : hostcom::TopLevelWindows(d)) out << w.title;
        return out;
    };
    EXPECT_TRUE(titles().isEmpty()) << "a host nobody logged in to shows no windows";
    // Without titles, login supplies the default set of three windows.
    EXPECT_EQ(hostcom::LoginCommand({d}), 0);
    EXPECT_EQ(titles(), QStringList({"Nelvia Consultation Manager", "AppCom Server", "SSOHandler"}));
    EXPECT_EQ(hostcom::SelectCommand({d, "--patient", "5"}), 0);
    EXPECT_EQ(hostcom::CloseAllCommand({d}), 0);
    EXPECT_EQ(titles().size(), 3) << "closing Consultation Managers does not log out";
    // Titles given here replace the earlier list: two remain, not five.
    EXPECT_EQ(hostcom::LoginCommand({d, "Nelvia", "Notepad - notes.txt"}), 0);
    EXPECT_EQ(titles(), QStringList({"Nelvia", "Notepad - notes.txt"}));
    EXPECT_EQ(hostcom::LogoutCommand({d}), 0);
    EXPECT_TRUE(titles().isEmpty());
    // No directory, a blank title, an option in place of a title and a directory that does not
    // exist are all refused.
    for (const QStringList& bad : {QStringList{}, QStringList{d, " "}, QStringList{d, "--all"}, QStringList{d + "/missing"}})
        EXPECT_EQ(hostcom::LoginCommand(bad), 1) << bad.join(' ').toStdString();
    EXPECT_EQ(hostcom::LogoutCommand({}), 1);
    EXPECT_EQ(hostcom::LogoutCommand({d, d}), 1);
}

}  // namespace
