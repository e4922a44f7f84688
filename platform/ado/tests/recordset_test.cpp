// In-memory recordsets and the recordset rules every caller relies on.
#include "platform/ado/ado.h"

#include <gtest/gtest.h>

using namespace ado;

namespace {

// A return of 0 means that no Error was thrown, so a call that wrongly succeeds shows up as 0
// against the expected code. An exception of another type is not caught here and fails the test.
std::int64_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

TEST(InMemoryRecordset, AddsUpdatesAndWalksRows) {
    Recordset rs;
    rs.Fields().Append("Title", adVarChar, 10, 68);
    rs.Fields().Append("Age", adInteger);
    rs.Fields().Append("Seen", adDBTimeStamp);
    rs.Fields().Append("Carer", adBoolean);
    rs.Open();
    EXPECT_EQ(rs.State(), adStateOpen);
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(rs.RecordCount(), 0);

    rs.AddNew();
    // The names here differ in case from the declared "Title" and "Age", so lookup has to ignore
    // case. The text "76" goes into an adInteger field and must come back as an int, which the
    // typeId check below pins.
    rs.Fields("title").SetValue("Mrs");
    rs.Fields("AGE").SetValue("76");
    rs.Fields("Seen").SetValue(QDate(2025, 3, 1));
    rs.Fields("Carer").SetValue("true");
    rs.Update();
    rs.AddNew();
    rs.Fields(0).SetValue("A title far too long for ten");  // cut to the defined size
    // Age was never set in this row, and must read as null rather than 0.
    rs.Update();

    EXPECT_EQ(rs.RecordCount(), 2);
    rs.MoveFirst();
    EXPECT_EQ(rs.Fields("Title").Value().toString(), "Mrs");
    EXPECT_EQ(rs.Fields("Age").Value().typeId(), QMetaType::Int);
    EXPECT_EQ(rs.Fields("Age").Value().toInt(), 76);
    EXPECT_EQ(rs.Fields("Seen").Value().toDateTime().date(), QDate(2025, 3, 1));
    EXPECT_EQ(rs.Fields("Carer").Value(), QVariant(true));
    rs.MoveNext();
    EXPECT_EQ(rs.Fields("Title").Value().toString(), "A title fa");
    EXPECT_TRUE(rs.Fields("Age").IsNull());
    // Stepping off the last row is allowed and lands on Eof. Moving on when there is no current
    // row is the error, as the next test shows.
    rs.MoveNext();
    EXPECT_TRUE(rs.Eof());

    EXPECT_EQ(rs.Fields().Count(), 4);
    EXPECT_EQ(rs.Fields(0).Name(), "Title");
    EXPECT_EQ(rs.Fields(0).Type(), adVarChar);
    EXPECT_EQ(rs.Fields(0).DefinedSize(), 10);
    EXPECT_EQ(rs.Fields(0).Attributes(), 68);
}

TEST(InMemoryRecordset, FailsAsAdoDoes) {
    Recordset rs;
    rs.Fields().Append("n", adInteger);
    // Order matters: fields are declared first, then Open, then AddNew. Each step out of turn has
    // its own error code.
    EXPECT_EQ(ErrorOf([&] { rs.AddNew(); }), kErrObjectClosed);
    rs.Open();
    EXPECT_EQ(ErrorOf([&] { rs.Fields().Append("late", adInteger); }), kErrNotAllowedInContext);
    EXPECT_EQ(ErrorOf([&] { rs.Fields("n").Value(); }), kErrNoCurrentRecord);
    EXPECT_EQ(ErrorOf([&] { rs.MoveNext(); }), kErrNoCurrentRecord);
    EXPECT_EQ(ErrorOf([&] { rs.Fields("missing"); }), kErrItemNotFound);
    EXPECT_EQ(ErrorOf([&] { rs.Fields(7); }), kErrItemNotFound);
    // The new row gives SetValue a current record, so the failure comes from the conversion and
    // not from kErrNoCurrentRecord.
    rs.AddNew();
    EXPECT_EQ(ErrorOf([&] { rs.Fields("n").SetValue("not a number"); }), kErrMultipleStep);
    rs.Close();
    EXPECT_EQ(ErrorOf([&] { rs.Eof(); }), kErrObjectClosed);

    Recordset empty;
    EXPECT_EQ(ErrorOf([&] { empty.Open(); }), kErrNotAllowedInContext);
}

TEST(QueryRecordset, IsReadOnlyAndClosedOnesAreClosed) {
    // The set holds a row, so the refusals below cannot be put down to an empty set.
    auto rs = Recordset::FromRows({FieldInfo{"x", adInteger, 4}}, {{QVariant(1)}});
    EXPECT_EQ(ErrorOf([&] { rs->Fields("x").SetValue(2); }), kErrNotUpdatable);
    EXPECT_EQ(ErrorOf([&] { rs->AddNew(); }), kErrNotUpdatable);
    auto closed = Recordset::Closed();
    EXPECT_EQ(closed->State(), adStateClosed);
}

}  // namespace
