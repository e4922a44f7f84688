/*
 * Drives the automation object from both sides: through Invoke and GetIDOfName, with interface ids
 * and member numbers as an outside caller has them, and through its methods called directly. In
 * the fixture, recorders stand in for filing, filling and the windows, so a test sees what got
 * through and in which order. A call passes the argument checks, becomes a method call, sets the
 * document on the shared state and reaches a handler. The tests pin the rules around that path:
 * which ids and names are accepted, which error code a bad call gives, how values become texts and
 * when the document is let go.
 */
#include "server/automation/quillmarks3.h"

#include "platform/core/error.h"
#include "platform/ui/scripted_ui.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

using qm::TypeLibraryIdentity;

// The clock and ui stand above the object because members are built in declaration order and the
// object is constructed from them. The handlers capture this, so a Server has to stay where it was
// made; a copy or move would leave them writing into the old one.
struct Server {
    ui::ScriptedUI ui;
    qm::FixedClock clock{QDate(2026, 1, 1)};
    std::vector<qm::FilingRequest> filed;
    std::vector<std::int32_t> runs;
    std::vector<QString> windowEvents;
    qm::Quillmarks3 object{ui, clock};

    Server() {
        auto& h = object.handlers();
        h.file = [this](qm::RunState&, const qm::FilingRequest& r) {
            filed.push_back(r);
            return true;
        };
        // The document has to be on the state before the handler is called, which is why the check
        // sits inside it: after the run the pointer is null again.
        h.fillTemplate = [this](qm::RunState& s) {
            runs.push_back(s.PatId);
            EXPECT_NE(s.Quilly, nullptr);
        };
        h.showHelper = [this](qm::RunState&) { windowEvents.push_back("show helper"); };
        h.closeHelper = [this](qm::RunState&) { windowEvents.push_back("close helper"); };
        h.showUpgrade = [this](qm::RunState&) { windowEvents.push_back("show upgrade"); };
        h.closeUpgrade = [this](qm::RunState&) { windowEvents.push_back("close upgrade"); };
    }
};

// A made-up address that is not null and is only ever compared. Nothing may read through it, so a
// test whose handlers touch the document needs a real one.
wordproc::Document* FakeDocument() { return reinterpret_cast<wordproc::Document*>(0x1000); }

TEST(DispatchTable, SlotsAndIdsInBindingOrder) {
    const char* names[] = {"AddToPtRecord", "QuillmarksRun", "ShowHelper", "CloseHelper", "RunQMarksUpgrade"};
    // Slots count from 1 and ids from 0x60030000, both without gaps: CloseHelper at index 3 has
    // slot 4 and id 0x60030003. Callers bound earlier hold these numbers, so a new method goes at
    // the end.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(qm::kDispatchTable[i].slot, i + 1);
        EXPECT_EQ(qm::kDispatchTable[i].dispid, 0x60030000 + i);
        EXPECT_STREQ(qm::kDispatchTable[i].name, names[i]);
    }
    EXPECT_STREQ(TypeLibraryIdentity::ProgId, "Quillmarks3Exe.Quillmarks3");
}

TEST(Dispatch, EveryMethodByNameThroughEitherInterface) {
    Server s;
    // The last id is written in lower case and without braces, so the lookup must not depend on
    // how an id is spelled.
    for (const char* iid : {TypeLibraryIdentity::InterfaceId, TypeLibraryIdentity::EarlierInterfaceId,
                            "6a647be9-1cac-42f2-878e-639e5ec65488"}) {
        for (const auto& e : qm::kDispatchTable) {
            EXPECT_EQ(s.object.GetIDOfName(iid, e.name), e.dispid) << iid << " " << e.name;
            EXPECT_EQ(s.object.GetIDOfName(iid, QString(e.name).toLower()), e.dispid);
        }
        // "Run" is part of two method names, QuillmarksRun and RunQMarksUpgrade, so this fails if
        // names are ever matched by a part instead of the whole.
        EXPECT_FALSE(s.object.GetIDOfName(iid, "Run"));
    }
    // The class id names the object and not one of its interfaces, so even a correct method name
    // finds nothing under it.
    EXPECT_FALSE(s.object.GetIDOfName(TypeLibraryIdentity::ClassId, "QuillmarksRun"));
}

TEST(Dispatch, InvokeReachesTheMethods) {
    Server s;
    const QString oldIid = TypeLibraryIdentity::EarlierInterfaceId;
    // The empty third argument and the missing sixth must both arrive as empty text. The number
    // 7.5 gets a leading space where a minus sign would stand.
    QVariant filed = s.object.Invoke(oldIid, 0x60030000, {QVariant(42), QVariant("44J3."), {}, QVariant("BP"), QVariant(7.5)});
    EXPECT_TRUE(filed.toBool());
    ASSERT_EQ(s.filed.size(), 1u);
    EXPECT_EQ(s.filed[0].Patient, 42);
    EXPECT_EQ(s.filed[0].ReadCode, "44J3.");
    EXPECT_EQ(s.filed[0].ReadCode2, "");
    EXPECT_EQ(s.filed[0].Number, " 7.5");
    EXPECT_EQ(s.filed[0].Score, "");

    // Patient 0 is a value like others here: it reaches the run unchanged and is not taken for a
    // missing argument.
    s.object.Invoke(TypeLibraryIdentity::InterfaceId, 0x60030001, {FakeDocument(), QVariant(0)});
    EXPECT_EQ(s.runs, std::vector<std::int32_t>{0});
    EXPECT_EQ(s.object.state().Quilly, nullptr);  // released when the run returns

    // Member 2 shows the helper, 4 the upgrade window, and the single call of 3 then closes both,
    // the helper first. That is why three calls leave four events.
    s.object.Invoke(oldIid, 0x60030002, {FakeDocument()});
    s.object.Invoke(oldIid, 0x60030004, {FakeDocument()});
    s.object.Invoke(oldIid, 0x60030003, {FakeDocument()});
    EXPECT_EQ(s.windowEvents, (std::vector<QString>{"show helper", "show upgrade", "close helper", "close upgrade"}));
}

TEST(Dispatch, BadCallsFailWithAutomationCodes) {
    Server s;
    const QString iid = TypeLibraryIdentity::InterfaceId;
    struct Case {
        const char* name;
        QString iid;
        std::int32_t dispid;
        std::vector<qm::DispatchArgument> args;
        // Held in 64 bits so that a code keeps its positive value: 0x8002000F is 2147614735 here,
        // while a signed 32-bit field would make it negative.
        std::int64_t number;
    } cases[] = {
        {"unknown interface", "{00000000-0000-0000-0000-000000000000}", 0x60030001, {}, 0x80020001},
        {"unknown member", iid, 0x60030009, {}, 0x80020003},
        {"document missing", iid, 0x60030001, {std::monostate{}, QVariant(1)}, 0x8002000F},
        {"patient missing", iid, 0x60030001, {FakeDocument()}, 0x8002000F},
        {"text for the document", iid, 0x60030002, {QVariant("doc")}, 0x80020005},
        {"patient not a number", iid, 0x60030000, {QVariant("abc")}, 0x80020005},
        {"too many arguments", iid, 0x60030002, {FakeDocument(), QVariant(1)}, 0x8002000E},
    };
    // A call that returns normally is recorded as a failure under its case name, and the loop goes
    // on to the remaining cases.
    for (const auto& k : cases) {
        try {
            s.object.Invoke(k.iid, k.dispid, k.args);
            ADD_FAILURE() << k.name;
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.number(), k.number) << k.name;
        }
    }
    // The refusals must come before the handler: a rejected QuillmarksRun may not have started a
    // run.
    EXPECT_TRUE(s.runs.empty());
}

TEST(AddToPtRecord, ArgumentsBecomeTextsWhateverTheLocale) {
    const QLocale saved;
    // German writes 7.5 as "7,5", so a conversion that followed the default locale would show up
    // here. The default belongs to the whole process, hence the restore at the end for the tests
    // that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        QVariant value;
        bool numeric;
        QString text;
    } cases[] = {
        {QVariant(), true, ""},
        {QVariant(7.5), true, " 7.5"},
        {QVariant(-2), true, "-2"},
        {QVariant(0), true, " 0"},
        {QVariant(-0.25), true, "-0.25"},
        {QVariant(120.0), true, " 120"},
        {QVariant("7.5"), true, " 7.5"},
        {QVariant("high"), true, "high"},
        {QVariant("7,5"), true, "7,5"},
        {QVariant(7.5), false, "7.5"},
        {QVariant("44J3."), false, "44J3."},
    };
    // With the numeric flag a number that is not negative gets a leading space, so 120.0 gives "
    // 120" and -2 gives "-2". Text that reads as a number is treated the same, but "7,5" does not
    // count as one and passes unchanged. Without the flag 7.5 stays "7.5".
    for (const auto& k : cases) EXPECT_EQ(qm::FilingArgumentText(k.value, k.numeric), k.text) << k.value.toString().toStdString();
    QLocale::setDefault(saved);
}

TEST(AddToPtRecord, OnlyThePatientGivenFilesEmptyTexts) {
    Server s;
    EXPECT_TRUE(s.object.AddToPtRecord(7));
    ASSERT_EQ(s.filed.size(), 1u);
    const auto& r = s.filed[0];
    EXPECT_EQ(r.Patient, 7);
    for (const QString* t : {&r.ReadCode, &r.ReadCode2, &r.Comment, &r.Number, &r.Score}) EXPECT_TRUE(t->isEmpty());
}

TEST(AddToPtRecord, WithoutFilingItSaysSoAndReturnsFalse) {
    ui::ScriptedUI ui;
    qm::FixedClock clock{QDate(2026, 1, 1)};
    qm::Quillmarks3 object(ui, clock);
    // With no handler to file through, the call must still return, with false and one message box,
    // instead of calling an empty function.
    object.handlers().file = nullptr;
    EXPECT_FALSE(object.AddToPtRecord(7, "44J3."));
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].title, "Quillmarks");
}

TEST(CloseHelper, WhenNothingWasShownDoesNothing) {
    Server s;
    // Closing takes no document: both a null pointer and an empty argument list are accepted, and
    // with no window open neither reaches the close handler.
    s.object.CloseHelper(nullptr);
    s.object.Invoke(TypeLibraryIdentity::InterfaceId, 0x60030003, {});
    EXPECT_TRUE(s.windowEvents.empty());
    s.object.ShowHelper(FakeDocument());
    EXPECT_EQ(s.object.state().Quilly, FakeDocument());  // the builder keeps working on it
    s.object.CloseHelper(nullptr);
    // The second close finds nothing open and adds no event. The upgrade window was not shown, so
    // its close handler stays silent too.
    s.object.CloseHelper(nullptr);
    EXPECT_EQ(s.windowEvents, (std::vector<QString>{"show helper", "close helper"}));
}

TEST(QuillmarksRun, ReleasesTheDocumentEvenWhenTheRunThrows) {
    Server s;
    // Replaces the fixture's recorder with one that throws. The document has to be released while
    // the exception passes through, and the exception itself must still reach the caller.
    s.object.handlers().fillTemplate = [](qm::RunState&) { throw platform::Error(1, "escaped"); };
    EXPECT_THROW(s.object.QuillmarksRun(FakeDocument(), 5), platform::Error);
    EXPECT_EQ(s.object.state().Quilly, nullptr);
}

}  // namespace
