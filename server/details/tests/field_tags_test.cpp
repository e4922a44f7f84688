/*
 * Checks what a field word hands to its write callback or yields inside a condition, using an
 * in-memory recordset and a plain store instead of a database. PatientField works in two ways,
 * chosen by its third argument: outside a condition it writes text from the recordset and returns
 * "False"; inside one it returns a value taken from the store and writes nothing. PracticeField
 * works from the store alone.
 */
#include "server/details/field_tags.h"

#include <gtest/gtest.h>

namespace {

// The second row holds just another mobile and is the current row on return, so a reader that does
// not go back to the first row is caught.
ado::RecordsetPtr Details() {
    auto rs = std::make_shared<ado::Recordset>();
    for (const char* f : {"ForeName", "HouseName", "RoadName", "Locality", "HomeTel", "Mobile", "Sex"})
        rs->Fields().Append(f, ado::adVarChar, 60);
    rs->Open();
    rs->AddNew();
    rs->Fields("ForeName").SetValue("Ann");
    rs->Fields("HouseName").SetValue("");
    rs->Fields("RoadName").SetValue("12 High Street");
    rs->Fields("HomeTel").SetValue("01234 111111");
    rs->Fields("Mobile").SetValue("07700 900001");
    rs->AddNew();
    rs->Fields("Mobile").SetValue("07700 900002");
    return rs;
}

TEST(PatientField, WritesTheFieldFromTheFirstRow) {
    qm::DetailStore store{};
    auto rs = Details();
    struct Case {
        QString word;
        std::vector<QString> written;
    } cases[] = {
        {"forename", {"Ann"}}, {"Forename", {"Ann"}}, {"FORENAME", {"Ann"}},
        {"house", {""}},  // no house name: ReplaceSelectionText makes it a single space
        {"road", {"12 High Street"}}, {"local", {""}}, {"tel", {"01234 111111"}}, {"TEL", {"01234 111111"}},
        {"mobile", {"07700 900001"}}, {"shoesize", {}},
    };
    for (const auto& k : cases) {
        // Collecting the writes tells an empty text written, as for house, from no write at all,
        // as for shoesize.
        std::vector<QString> written;
        EXPECT_EQ(qm::PatientField(store, k.word, false, rs, [&](const QString& t) { written.push_back(t); }), "False");
        EXPECT_EQ(written, k.written) << k.word.toStdString();
    }
}

TEST(PatientField, ErrorsOutsideAConditionLeaveTheTag) {
    qm::DetailStore store{};
    auto closed = std::make_shared<ado::Recordset>();
    int writes = 0;
    EXPECT_EQ(qm::PatientField(store, "forename", false, closed, [&](const QString&) { ++writes; }), "False");
    EXPECT_EQ(qm::PatientField(store, "forename", false, nullptr, [&](const QString&) { ++writes; }), "False");
    EXPECT_EQ(writes, 0);
}

// A number asks whether that store entry is filled: 10 gives 1 and the empty 11 gives 0. 28 is
// still accepted, while 29 and -1 give False, as does forename, which has no value to compare.
TEST(PatientField, InAConditionGivesValuesToCompare) {
    qm::DetailStore store{};
    store[20] = "75";
    store[21] = "Female";
    store[10] = "07700 900001";
    auto rs = Details();
    struct Case {
        QString word;
        QString value;
    } cases[] = {{"age", "75"}, {"AGE", "75"}, {"sex", "2"}, {"10", "1"}, {"11", "0"},
                 {"28", "0"},   {"29", "False"}, {"-1", "False"}, {"forename", "False"}};
    for (const auto& k : cases)
        EXPECT_EQ(qm::PatientField(store, k.word, true, rs, [](const QString&) { FAIL(); }), k.value) << k.word.toStdString();
    for (auto [sex, code] : {std::pair{"MALE", "1"}, {"female", "2"}, {"Unknown", "0"}, {"", "0"}}) {
        store[21] = sex;
        EXPECT_EQ(qm::PatientField(store, "sex", true, rs, nullptr), code) << sex;
    }
}

// A "Practice." prefix is allowed, but unlike the patient words these must be in lower case, so
// Name writes nothing.
TEST(PracticeField, LowerCaseWordsOnly) {
    qm::DetailStore store{};
    store[0] = "The Surgery";
    store[8] = "1 High Street\r\nAB1 1AA\r\n";
    store[9] = "01234 567890";
    store[13] = "01234 000001";
    struct Case {
        QString word;
        std::vector<QString> written;
    } cases[] = {{"name", {"The Surgery"}}, {"Practice.name", {"The Surgery"}}, {"Name", {}},
                 {"address", {"1 High Street\r\nAB1 1AA\r\n"}}, {"tel", {"01234 567890"}},
                 {"fax", {"01234 000001"}}, {"house", {""}}, {"email", {}}};
    for (const auto& k : cases) {
        std::vector<QString> written;
        qm::PracticeField(store, k.word, [&](const QString& t) { written.push_back(t); });
        EXPECT_EQ(written, k.written) << k.word.toStdString();
    }
}

}  // namespace
