// The in-memory dataset: cursor, bookmarks, closed-dataset rules, fields,
// control notifications, deletion and the selection list.
#include "BookmarkList.h"
#include "DBClient.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

struct DataSetFixture : testing::Test {
    TComponent owner{nullptr};
    TClientDataSet* ds = OpenDataSet(&owner, GeneratedEmployees(3));
};

// A link that counts what it is told.
struct CountingLink : TDataLink {
    int active = 0, changed = 0, scrolled = 0;
    void ActiveChanged() override { ++active; }
    void DataSetChanged() override { ++changed; }
    void DataSetScrolled() override { ++scrolled; }
};

// A selection list's grid, without a window.
struct FakeGrid : IBookmarkListOwner {
    TDataLink link;
    int rowRepaints = 0, fullRepaints = 0, changes = 0;
    void InvalidateCurrentRow() override { ++rowRepaints; }
    void InvalidateAll() override { ++fullRepaints; }
    void SelectionChanged(bool) override { ++changes; }
};

// A selection list over an open dataset of N generated records.
struct ListOver {
    TComponent owner{nullptr};
    TClientDataSet* ds;
    TDataSource source{&owner};
    FakeGrid grid;
    TBookmarkList list{grid, grid.link};

    explicit ListOver(int N) : ds(OpenDataSet(&owner, GeneratedEmployees(N)))
    {
        source.SetDataSet(ds);
        grid.link.SetDataSource(&source);
    }
};

std::vector<int> SelectedEmpNos(TBookmarkList& List, TDataSet& DataSet)
{
    std::vector<int> result;
    const TBookmark saved = DataSet.Bookmark();
    for (int i = 0; i < List.Count(); ++i) {
        DataSet.GotoBookmark(List.Items(i));
        result.push_back(CurrentEmpNo(DataSet));
    }
    DataSet.GotoBookmark(saved);
    return result;
}

} // namespace

TEST_F(DataSetFixture, CursorWalksAndReportsEnds)
{
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(CurrentEmpNo(*ds), 1);
    ds->Next();
    ds->Next();
    EXPECT_EQ(CurrentEmpNo(*ds), 3);
    EXPECT_FALSE(ds->Eof());
    ds->Next();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(CurrentEmpNo(*ds), 3);
    ds->Prior();
    EXPECT_EQ(CurrentEmpNo(*ds), 2);
    ds->First();
    EXPECT_EQ(ds->MoveBy(10), 2);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->MoveBy(-10), -2);
    EXPECT_TRUE(ds->Bof());
    ds->Last();
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(ds->MoveBy(INT32_MIN), -2);
}

TEST(DataSet, EmptyDataSetIsAtBothEnds)
{
    TComponent owner(nullptr);
    TClientDataSet* ds = OpenDataSet(&owner, GeneratedEmployees(0));
    EXPECT_TRUE(ds->Eof());
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_TRUE(ds->Bookmark().IsNull());
    EXPECT_TRUE(ds->FieldByName("EmpNo")->IsNull());
    ds->First();
    ds->Next();
    EXPECT_TRUE(ds->Eof());
    EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TEST_F(DataSetFixture, ClosedDataSetRefusesEveryCursorOperation)
{
    const TBookmark b = ds->Bookmark();
    ds->Close();
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"First", [&] { ds->First(); }},
        {"Next", [&] { ds->Next(); }},
        {"Prior", [&] { ds->Prior(); }},
        {"Last", [&] { ds->Last(); }},
        {"MoveBy", [&] { ds->MoveBy(1); }},
        {"RecordCount", [&] { ds->RecordCount(); }},
        {"IsEmpty", [&] { ds->IsEmpty(); }},
        {"Bookmark", [&] { ds->Bookmark(); }},
        {"GotoBookmark", [&] { ds->GotoBookmark(b); }},
        {"Delete", [&] { ds->Delete(); }},
    };
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << name << " did not raise";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "ClientDataSet1: Cannot perform this operation on a closed dataset") << name;
        }
    }
    EXPECT_FALSE(ds->BookmarkValid(b));
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), 3);
}

TEST_F(DataSetFixture, FieldByNameNamesTheMissingField)
{
    EXPECT_EQ(ds->FieldByName("salary")->FieldName(), "Salary");
    try {
        ds->FieldByName("Salry");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "ClientDataSet1: Field 'Salry' not found");
    }
}

TEST_F(DataSetFixture, FieldsGiveTheirDefaultTextForms)
{
    ds->Last(); // EmpNo 3: PhoneExt "3", hired 1990-04-01, salary 3000.25
    EXPECT_EQ(ds->FieldByName("EmpNo")->DisplayText(), "3");
    EXPECT_EQ(ds->FieldByName("LastName")->DisplayText(), "Last3");
    EXPECT_EQ(ds->FieldByName("HireDate")->DisplayText(), "4/1/90");
    EXPECT_EQ(ds->FieldByName("Salary")->DisplayText(), "3000.25");
    EXPECT_DOUBLE_EQ(ds->FieldByName("HireDate")->AsDateTime(), 32964.0);
    EXPECT_EQ(ds->FieldByName("LastName")->Size(), 20);
    EXPECT_THROW(ds->FieldByName("LastName")->AsFloat(), EConvertError);

    TComponent owner2(nullptr);
    TClientDataSet* seven = OpenDataSet(&owner2, GeneratedEmployees(7));
    seven->Last(); // every seventh PhoneExt is null
    EXPECT_TRUE(seven->FieldByName("PhoneExt")->IsNull());
    EXPECT_EQ(seven->FieldByName("PhoneExt")->DisplayText(), "");
}

TEST_F(DataSetFixture, BookmarksOrderAndSurviveDeletion)
{
    const TBookmark first = ds->Bookmark();
    ds->Next();
    const TBookmark second = ds->Bookmark();
    ds->Next();
    const TBookmark third = ds->Bookmark();
    EXPECT_LT(ds->CompareBookmarks(first, second), 0);
    EXPECT_GT(ds->CompareBookmarks(third, second), 0);
    EXPECT_EQ(ds->CompareBookmarks(second, second), 0);

    ds->GotoBookmark(second);
    ds->Delete();
    EXPECT_EQ(CurrentEmpNo(*ds), 3); // the record after the deleted one
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_FALSE(ds->BookmarkValid(second));
    EXPECT_THROW(ds->GotoBookmark(second), EDatabaseError);
    ds->GotoBookmark(first);
    EXPECT_EQ(CurrentEmpNo(*ds), 1);
    ds->GotoBookmark(third);
    EXPECT_EQ(CurrentEmpNo(*ds), 3);
    ds->Delete(); // the last one: the cursor moves back
    EXPECT_EQ(CurrentEmpNo(*ds), 1);

    // The Data value holds what is left, and reopening shows it.
    ds->Close();
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(CurrentEmpNo(*ds), 1);
}

TEST_F(DataSetFixture, BookmarksKeepTheirRecordsAcrossCloseAndOpen)
{
    ds->Last();
    const TBookmark third = ds->Bookmark();
    ds->First();
    ds->Delete(); // the records behind it move up
    ds->Close();
    ds->Open();
    ASSERT_TRUE(ds->BookmarkValid(third));
    ds->GotoBookmark(third);
    EXPECT_EQ(CurrentEmpNo(*ds), 3);
    EXPECT_EQ(ds->RecordCount(), 2);

    // Other contents: the old bookmark names nothing.
    ds->SetData(GeneratedEmployees(3));
    EXPECT_FALSE(ds->BookmarkValid(third));
    EXPECT_THROW(ds->GotoBookmark(third), EDatabaseError);
}

TEST_F(DataSetFixture, BadDataOnAnOpenDataSetKeepsTheRecords)
{
    ds->Next();
    const std::string before = ds->Data();
    std::string bad = GeneratedEmployees(5);
    bad[4 + 4] = 9; // version
    EXPECT_THROW(ds->SetData(bad), EDBClient);
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(CurrentEmpNo(*ds), 2);
    EXPECT_EQ(ds->Data(), before);

    ds->SetData(GeneratedEmployees(5)); // a good packet replaces them
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(ds->RecordCount(), 5);
    EXPECT_EQ(CurrentEmpNo(*ds), 1);
}

TEST_F(DataSetFixture, DisableControlsGuardLetsARefreshErrorTravelButKeepsTheFirstError)
{
    struct FailingLink : TDataLink {
        void DataSetChanged() override { throw EDatabaseError("refresh failed"); }
    };
    TDataSource source(&owner);
    source.SetDataSet(ds);
    FailingLink link;
    link.SetDataSource(&source);

    // A normal end: the refresh's error comes out of the scope.
    EXPECT_THROW(
        {
            TDisableControlsGuard disabled(*ds);
            ds->Next();
        },
        EDatabaseError);
    EXPECT_FALSE(ds->ControlsDisabled());

    // While another error unwinds the scope, that one travels on.
    try {
        TDisableControlsGuard disabled(*ds);
        throw EConvertError("the walk failed");
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "the walk failed");
    }
    EXPECT_FALSE(ds->ControlsDisabled());
}

TEST_F(DataSetFixture, ReadOnlyDataSetRefusesDeletion)
{
    ds->SetReadOnly(true);
    EXPECT_FALSE(ds->CanModify());
    EXPECT_THROW(ds->Delete(), EDatabaseError);
    EXPECT_EQ(ds->RecordCount(), 3);
}

TEST_F(DataSetFixture, DisabledControlsHearOneChangeAtTheMatchingLastEnable)
{
    TDataSource source(&owner);
    source.SetDataSet(ds);
    CountingLink link;
    link.SetDataSource(&source);
    link.changed = link.scrolled = 0;

    ds->DisableControls();
    ds->DisableControls();
    ds->Next();
    ds->Next();
    ds->EnableControls();
    EXPECT_EQ(link.changed + link.scrolled, 0);
    EXPECT_TRUE(ds->ControlsDisabled());
    ds->EnableControls();
    EXPECT_EQ(link.changed, 1);
    EXPECT_EQ(link.scrolled, 0);
    ds->EnableControls(); // unmatched: nothing more
    EXPECT_EQ(link.changed, 1);
    ds->Next();
    EXPECT_EQ(link.scrolled, 1);

    ds->DisableControls();
    ds->Close(); // activation still gets through
    EXPECT_GE(link.active, 1);
}

TEST_F(DataSetFixture, LinkActiveRecordRepointsReadsWithoutMovingTheCursor)
{
    TDataSource source(&owner);
    source.SetDataSet(ds);
    TDataLink link;
    link.SetDataSource(&source);
    link.SetBufferCount(3);
    EXPECT_EQ(link.ActiveRecord(), 0);
    {
        TActiveRecordGuard guard(link);
        link.SetActiveRecord(2);
        EXPECT_EQ(CurrentEmpNo(*ds), 3);
        EXPECT_EQ(ds->RecNo(), 1);
        link.SetActiveRecord(7); // past the records: nothing to read
        EXPECT_TRUE(ds->Bookmark().IsNull());
    }
    EXPECT_EQ(CurrentEmpNo(*ds), 1);
    EXPECT_EQ(link.ActiveRecord(), 0);

    // The window follows the cursor.
    link.SetBufferCount(2);
    ds->Last();
    EXPECT_EQ(link.FirstRecord(), 1);
    EXPECT_EQ(link.ActiveRecord(), 1);
    EXPECT_EQ(link.RecordCount(), 2);
}

TEST(DataSet, BadPacketLeavesTheDataSetClosedAndWhole)
{
    TComponent owner(nullptr);
    TClientDataSet ds(&owner);
    std::string bad = GeneratedEmployees(3);
    bad[4 + 4] = 9; // version
    ds.SetData(bad);
    EXPECT_THROW(ds.Open(), EDBClient);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_EQ(ds.Data(), bad);
    ds.SetData(GeneratedEmployees(3));
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);

    TClientDataSet empty(&owner);
    EXPECT_THROW(empty.Open(), EDatabaseError);
}

TEST(BookmarkList, KeepsBookmarkOrderAndRepaints)
{
    ListOver over(5);
    TClientDataSet* ds = over.ds;
    FakeGrid& grid = over.grid;
    TBookmarkList& list = over.list;

    for (int recNo : {4, 2, 5, 2}) {
        ds->First();
        ds->MoveBy(recNo - 1);
        list.SetCurrentRowSelected(true);
    }
    EXPECT_EQ(SelectedEmpNos(list, *ds), (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(grid.rowRepaints, 3); // selecting a selected row changes nothing
    int index = -1;
    ds->First();
    EXPECT_FALSE(list.Find(ds->Bookmark(), index));
    EXPECT_EQ(index, 0);
    ds->MoveBy(2); // record 3: between 2 and 4
    EXPECT_FALSE(list.Find(ds->Bookmark(), index));
    EXPECT_EQ(index, 1);
    ds->Next();
    EXPECT_TRUE(list.Find(ds->Bookmark(), index));
    EXPECT_EQ(index, 1);
    ds->Last();
    EXPECT_TRUE(list.Find(ds->Bookmark(), index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(list.CurrentRowSelected());
    list.SetCurrentRowSelected(false);
    EXPECT_EQ(SelectedEmpNos(list, *ds), (std::vector<int>{2, 4}));
    EXPECT_THROW(list.Items(2), EListError);

    list.Clear();
    list.Clear();
    EXPECT_EQ(grid.fullRepaints, 1); // only a list that held something repaints

    ds->Close();
    for (const std::function<void()>& call : std::vector<std::function<void()>>{
             [&] { (void)list.CurrentRowSelected(); }, [&] { list.SetCurrentRowSelected(true); }}) {
        try {
            call();
            ADD_FAILURE() << "a closed dataset's selection was used";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "Cannot perform this operation on a closed dataset");
        }
    }
}

TEST(BookmarkList, WritingOnAnEmptyDataSetIsIgnored)
{
    ListOver over(0);
    FakeGrid& grid = over.grid;
    TBookmarkList& list = over.list;
    list.SetCurrentRowSelected(true);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.CurrentRowSelected());
    EXPECT_EQ(grid.rowRepaints, 0);
}

TEST(BookmarkList, DeleteRemovesSelectedRecordsAndRefreshDropsStaleOnes)
{
    ListOver over(5);
    TClientDataSet* ds = over.ds;
    TBookmarkList& list = over.list;
    for (int recNo : {2, 4}) {
        ds->First();
        ds->MoveBy(recNo - 1);
        list.SetCurrentRowSelected(true);
    }
    list.Delete();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_FALSE(ds->ControlsDisabled());
    std::vector<int> left;
    for (ds->First(); !ds->Eof(); ds->Next())
        left.push_back(CurrentEmpNo(*ds));
    EXPECT_EQ(left, (std::vector<int>{1, 3, 5}));

    // A record deleted behind the list's back leaves it on the next refresh.
    ds->First();
    list.SetCurrentRowSelected(true);
    ds->Last();
    list.SetCurrentRowSelected(true);
    ds->Delete();
    list.Refresh();
    EXPECT_EQ(SelectedEmpNos(list, *ds), (std::vector<int>{1}));
}

// Many thousands selected out of order, then some unselected and some
// deleted: the list keeps the order, the indexes and the count of a plain
// sorted set of the same records, whether read in order, backwards or at random.
TEST(BookmarkList, ManyOutOfOrderChangesKeepTheOrderOfASortedSet)
{
    constexpr int N = 20'000;
    ListOver over(N);
    TClientDataSet* ds = over.ds;
    TBookmarkList& list = over.list;
    std::set<int> model; // EmpNos, which ascend with the records
    const auto goTo = [&](int Record) { ds->MoveBy(Record - (ds->RecNo() - 1)); };
    const auto toggle = [&](int Record) {
        goTo(Record);
        const bool selected = !list.CurrentRowSelected();
        list.SetCurrentRowSelected(selected);
        if (selected)
            model.insert(CurrentEmpNo(*ds));
        else
            model.erase(CurrentEmpNo(*ds));
    };
    for (int k = 0; k < N; ++k)
        toggle(int((k * 7919LL) % N)); // every record, out of order
    for (int k = 0; k < N; k += 3)
        toggle(int((k * 104729LL) % N));

    const auto check = [&](const char* When) {
        SCOPED_TRACE(When);
        ASSERT_EQ(list.Count(), int(model.size()));
        const std::vector<int> empNos(model.begin(), model.end());
        const auto empNoOf = [&](int Item) {
            ds->GotoBookmark(list.Items(Item));
            return CurrentEmpNo(*ds);
        };
        for (int i = 0; i < list.Count(); ++i)
            ASSERT_EQ(empNoOf(i), empNos[std::size_t(i)]) << "item " << i;
        for (int i = list.Count() - 1; i >= 0; i -= 97)
            ASSERT_EQ(empNoOf(i), empNos[std::size_t(i)]) << "item " << i;
        for (int record = 0; record < ds->RecordCount(); record += 7) {
            goTo(record);
            int index = -1;
            const bool found = list.Find(ds->Bookmark(), index);
            const auto at = std::lower_bound(empNos.begin(), empNos.end(), CurrentEmpNo(*ds));
            ASSERT_EQ(found, at != empNos.end() && *at == CurrentEmpNo(*ds)) << "record " << record;
            ASSERT_EQ(index, int(at - empNos.begin())) << "record " << record;
        }
    };
    check("after the changes");

    // Records deleted behind the list's back leave it; the rest keep their order.
    for (int k = 0; k < 50; ++k) {
        goTo(int((k * 389LL) % ds->RecordCount()));
        model.erase(CurrentEmpNo(*ds));
        ds->Delete();
    }
    list.Refresh();
    check("after deletions");
}

// ---------------------------------------------------------------- data from code

namespace {
// A closed dataset with the fields of the sample.
TClientDataSet* EmployeeDefs(TComponent* Owner)
{
    auto* ds = new TClientDataSet(Owner);
    ds->SetName("Orders");
    ds->FieldDefs().Add("EmpNo", ftInteger);
    ds->FieldDefs().Add("LastName", ftString, 20);
    ds->FieldDefs().Add("PhoneExt", ftString, 4);
    ds->FieldDefs().Add("HireDate", ftDateTime);
    ds->FieldDefs().Add("Salary", ftFloat);
    return ds;
}

struct CodeCase {
    const char* Name;
    std::function<void(TClientDataSet&)> Call;
    const char* Error; // a part of the message, or nullptr when the call succeeds
};

void PrintTo(const CodeCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}
} // namespace

class DataFromCode : public testing::TestWithParam<CodeCase> {};

TEST_P(DataFromCode, GoodCallsAddAndBadOnesRaiseAndAddNothing)
{
    const CodeCase& c = GetParam();
    TComponent owner(nullptr);
    TClientDataSet* ds = EmployeeDefs(&owner);
    ds->CreateDataSet();
    ds->AppendRecord({1, std::string("Ashby"), std::string("250"), 32505.0, 40000.0});
    const int before = ds->RecordCount();
    try {
        c.Call(*ds);
        EXPECT_EQ(c.Error, nullptr) << "no error raised";
    } catch (const EDatabaseError& e) {
        ASSERT_NE(c.Error, nullptr) << e.Message();
        EXPECT_NE(e.Message().find(c.Error), std::string::npos) << e.Message();
        if (ds->Active()) {
            EXPECT_EQ(ds->RecordCount(), before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DataFromCode,
    testing::Values(CodeCase{"AppendsWithNulls",
                             [](TClientDataSet& D) {
                                 D.AppendRecord({2, std::string("Brenn"), Null, Null, 55500});
                                 EXPECT_EQ(D.RecordCount(), 2);
                                 EXPECT_EQ(CurrentEmpNo(D), 2); // the new record is current
                                 EXPECT_TRUE(D.FieldByName("PhoneExt")->IsNull());
                                 EXPECT_EQ(D.FieldByName("Salary")->AsFloat(), 55500.0); // an integer for a float
                             },
                             nullptr},
                    CodeCase{"UnknownType", [](TClientDataSet& D) { D.FieldDefs().Add("X", ftUnknown); },
                             "unknown type"},
                    CodeCase{"StringWithoutSize", [](TClientDataSet& D) { D.FieldDefs().Add("X", ftString); },
                             "needs a size of 1 to 65535"},
                    CodeCase{"DuplicateName", [](TClientDataSet& D) { D.FieldDefs().Add("empno", ftInteger); },
                             "Duplicate field name 'empno'"},
                    CodeCase{"StringLongerThanItsSize",
                             [](TClientDataSet& D) {
                                 D.AppendRecord({3, std::string(21, 'x'), Null, Null, Null});
                             },
                             "Field 'LastName' holds at most 20 characters, not 21"},
                    CodeCase{"WrongType",
                             [](TClientDataSet& D) {
                                 D.AppendRecord({std::string("3"), Null, Null, Null, Null});
                             },
                             "Orders: Field 'EmpNo' needs an integer or Null"},
                    CodeCase{"IntegerForADate",
                             [](TClientDataSet& D) {
                                 D.AppendRecord({3, Null, Null, 5, Null});
                             },
                             "Field 'HireDate' needs a date and time"},
                    CodeCase{"WrongCount",
                             [](TClientDataSet& D) {
                                 D.AppendRecord({3, Null});
                             },
                             "A record needs 5 values, one per field, not 2"},
                    CodeCase{"Closed",
                             [](TClientDataSet& D) {
                                 D.Close();
                                 D.AppendRecord({3, Null, Null, Null, Null});
                             },
                             "Cannot perform this operation on a closed dataset"},
                    CodeCase{"CreateWhileOpen", [](TClientDataSet& D) { D.CreateDataSet(); }, "on an open dataset"},
                    CodeCase{"ReadOnly",
                             [](TClientDataSet& D) {
                                 D.SetReadOnly(true);
                                 D.AppendRecord({3, Null, Null, Null, Null});
                             },
                             "read-only"}),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.Name); });

TEST(DataFromCode, CreateNeedsFieldDefinitions)
{
    TComponent owner(nullptr);
    TClientDataSet ds(&owner);
    EXPECT_THROW(ds.CreateDataSet(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
}

TEST(DataFromCode, BuiltRecordsRoundTripThroughThePacket)
{
    TComponent owner(nullptr);
    TClientDataSet* built = EmployeeDefs(&owner);
    built->FieldDefs().Add("Note", ftString, 300); // a two-byte length prefix
    built->CreateDataSet();
    built->AppendRecord({2, std::string("Ashby"), std::string("250"), 32505.0, 40000.0, std::string(300, 'n')});
    built->AppendRecord({4, std::string("Brenn"), Null, Null, 33292.9375, Null});

    TClientDataSet* copy = OpenDataSet(&owner, built->Data(), "Copy");
    ASSERT_EQ(copy->RecordCount(), 2);
    ASSERT_EQ(copy->FieldCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(copy->Fields(i)->FieldName(), built->Fields(i)->FieldName());
        EXPECT_EQ(copy->Fields(i)->DataType(), built->Fields(i)->DataType());
        EXPECT_EQ(copy->Fields(i)->Size(), built->Fields(i)->Size());
    }
    copy->First();
    EXPECT_EQ(copy->FieldByName("HireDate")->AsDateTime(), 32505.0);
    EXPECT_EQ(copy->FieldByName("HireDate")->DisplayText(), "12/28/88");
    EXPECT_EQ(copy->FieldByName("Note")->AsString(), std::string(300, 'n'));
    copy->Next();
    EXPECT_EQ(CurrentEmpNo(*copy), 4);
    EXPECT_TRUE(copy->FieldByName("PhoneExt")->IsNull());
    EXPECT_TRUE(copy->FieldByName("HireDate")->IsNull());
    EXPECT_EQ(copy->FieldByName("Salary")->AsFloat(), 33292.9375);
    EXPECT_EQ(copy->Data(), built->Data());
}
