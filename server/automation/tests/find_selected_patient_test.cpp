/*
 * Checks how FindSelectedPatient gets a patient id from the host's open windows and what it asks
 * when it cannot. A Host keeps the windows in a temporary folder: SelectPatient writes there and
 * the messenger given to the state reads the same folder. HostUser answers the boxes from a script
 * and can change the windows between question and answer, which is how the repeated search is
 * tested. The last tests use a messenger that fails instead.
 */
#include "server/automation/find_selected_patient.h"

#include "platform/ui/scripted_ui.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The texts are compared whole, so the line ends and the blank at the end count.
const QString kNoPatient = "No specific patient found.\r\n\r\nPlease ensure only one patient is selected. ";
const QString kNotOpen =
    "Consultation Manager is not open.\r\n\r\nPlease:\r\n\r\nstart Nelvia\r\n  open Consultation Manager\r\n"
    "    and select a patient";
const QString kTooMany =
    "You have more than two Consultation Managers Open.\r\n\r\nPlease CLOSE the extra Consultation Managers. ";

// A person at the host: answers each box from a script and may change the host's windows
// before answering (as a user opens a Consultation Manager and then presses OK).
class HostUser : public ui::ScriptedUI {
public:
    std::function<void(int)> beforeAnswer;
    int MessageBox(const QString& text, const QString& title, int style) override {
        // Called before the box is passed on, so the hook gets the number of boxes shown earlier,
        // 0 for the first, and the windows have changed by the time the answer arrives.
        if (beforeAnswer) beforeAnswer(static_cast<int>(boxes.shown.size()));
        return ScriptedUI::MessageBox(text, title, style);
    }
};

struct Host {
    QTemporaryDir dir;
    HostUser ui;
    qm::FixedClock clock{QDate(2026, 1, 1)};
    qm::RunState state{ui, clock};
    Host() {
        state.CreateHostMessenger = [this] { return std::make_unique<hostcom::HostMessenger>(dir.path()); };
    }
    std::vector<QString> Texts() const {
        std::vector<QString> t;
        for (const auto& s : ui.boxes.shown) t.push_back(s.text);
        return t;
    }
};

TEST(FindSelectedPatient, TheQuestionsForEachHostState) {
    // A 0 is a window without a patient, and it does not spoil the answer of the other one. Three
    // windows are refused even though they agree, so their number is judged before their patients.
    // OK repeats the search: with 123 and 456 unchanged, the same question comes twice. An empty
    // script ends the search as Cancel does.
    struct Case {
        const char* name;
        std::vector<std::int32_t> windows;  // the patient selected in each open Consultation Manager
        std::deque<int> answers;
        std::int32_t patId;
        std::vector<QString> shown;
    } cases[] = {
        {"one window with a patient", {123}, {}, 123, {}},
        {"two windows, one with a patient", {0, 123}, {}, 123, {}},
        {"two windows, the first with a patient", {123, 0}, {}, 123, {}},
        {"two windows agreeing", {123, 123}, {}, 123, {}},
        {"two windows disagreeing, cancelled", {123, 456}, {ui::Cancel}, 0, {kNoPatient}},
        {"two windows disagreeing, asked twice", {123, 456}, {ui::OK, ui::Cancel}, 0, {kNoPatient, kNoPatient}},
        {"one window without a patient", {0}, {ui::Cancel}, 0, {kNoPatient}},
        {"no window, cancelled", {}, {ui::Cancel}, 0, {kNotOpen}},
        {"three windows, cancelled", {1, 1, 1}, {ui::Cancel}, 0, {kTooMany}},
        {"nobody answers", {}, {}, 0, {kNotOpen}},
    };
    for (const auto& k : cases) {
        Host h;
        // Windows are numbered from 1, so each entry opens a window of its own.
        for (std::size_t i = 0; i < k.windows.size(); ++i)
            hostcom::SelectPatient(h.dir.path(), k.windows[i], 0, static_cast<int>(i + 1));
        h.ui.boxes.answers = k.answers;
        // An id left from before must not survive: it has to be replaced, by 0 if nobody is found.
        h.state.PatId = 99;
        qm::FindSelectedPatient(h.state);
        EXPECT_EQ(h.state.PatId, k.patId) << k.name;
        EXPECT_EQ(h.Texts(), k.shown) << k.name;
        for (const auto& s : h.ui.boxes.shown) {
            EXPECT_EQ(s.title, "Quillmarks") << k.name;
            EXPECT_EQ(s.style, ui::OKCancel) << k.name;
        }
    }
}

TEST(FindSelectedPatient, CountsAgainAfterTheUserOpensAConsultationManager) {
    Host h;
    // The window opens while the first question is still up, so OK leads to a new count that finds
    // 321.
    h.ui.beforeAnswer = [&](int) { hostcom::SelectPatient(h.dir.path(), 321); };
    h.ui.boxes.answers = {ui::OK};
    qm::FindSelectedPatient(h.state);
    EXPECT_EQ(h.state.PatId, 321);
    EXPECT_EQ(h.Texts(), std::vector<QString>{kNotOpen});
}

TEST(FindSelectedPatient, AsksAgainAfterTheUserClosesTheExtraWindow) {
    Host h;
    for (int w = 1; w <= 3; ++w) hostcom::SelectPatient(h.dir.path(), 500 + w, 0, w);
    // Three windows become one before OK is returned, so the second count passes and 502 is taken
    // without another question.
    h.ui.beforeAnswer = [&](int) {
        hostcom::CloseAll(h.dir.path());
        hostcom::SelectPatient(h.dir.path(), 502, 0, 1);
    };
    h.ui.boxes.answers = {ui::OK};
    qm::FindSelectedPatient(h.state);
    EXPECT_EQ(h.state.PatId, 502);
    EXPECT_EQ(h.Texts(), std::vector<QString>{kTooMany});
}

// A component whose registration or delivery fails.
class BrokenMessenger : public hostcom::IHostMessenger {
public:
    // A registered id that is not 0 lets the search go on to the delivery, which then fails. A
    // test sets it to 0 to make the registration fail instead.
    std::int32_t registered = 0xC123;
    std::int32_t SendToWindows(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t& answer,
                               std::int32_t) override {
        answer = 0;
        return 0;
    }
    std::int32_t RegisterMessage(const QString&) override { return registered; }
    // One window is reported, so the search gets past the questions about their number and reaches
    // the message.
    std::int32_t CountWindows(std::int32_t) override { return 1; }
};

TEST(FindSelectedPatient, FailedDeliveryIsToldWithTheMessageNameAndId) {
    Host h;
    h.state.CreateHostMessenger = [] { return std::make_unique<BrokenMessenger>(); };
    // OK closes the notice of the failed delivery, and Cancel then answers the usual question that
    // follows it.
    h.ui.boxes.answers = {ui::OK, ui::Cancel};
    qm::FindSelectedPatient(h.state);
    EXPECT_EQ(h.state.PatId, 0);
    ASSERT_EQ(h.ui.boxes.shown.size(), 2u);
    // The id is shown in decimal: 0xC123 is 49443.
    EXPECT_EQ(h.ui.boxes.shown[0].text,
              "Failed to send message to Nelvia.\r\nWindows Message = PRYX_E9F03C60B2FD11d388B400C04FC19B17_15\r\n"
              "Windows Message Id = 49443");
    EXPECT_EQ(h.ui.boxes.shown[0].style, int(ui::OKOnly) | int(ui::Critical));
    EXPECT_EQ(h.ui.boxes.shown[1].text, kNoPatient);
}

TEST(FindSelectedPatient, FailedRegistrationEndsSilently) {
    Host h;
    h.state.CreateHostMessenger = [] {
        auto m = std::make_unique<BrokenMessenger>();
        m->registered = 0;
        return m;
    };
    // Starts from 5 to show that the id is cleared even when the search ends without a box.
    h.state.PatId = 5;
    qm::FindSelectedPatient(h.state);
    EXPECT_EQ(h.state.PatId, 0);
    EXPECT_TRUE(h.ui.boxes.shown.empty());
}

}  // namespace
