// The in-memory dataset: cursor, bookmarks, closed-dataset rules, fields,
// control notifications, deletion and the selection list.
#include "BookmarkList.h"
#include "DBClient.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

using namespace Vcl;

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
    std::vector<int> repainted, told; // records, as the list names them
    void InvalidateRecord(int Record) override
    {
        ++rowRepaints;
        repainted.push_back(Record);
    }
    void InvalidateAll() override { ++fullRepaints; }
    void SelectionChanged(int Record) override
    {
        ++changes;
        told.push_back(Record);
    }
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

TEST_F(DataSetFixture, FieldByNameAnswersWithTheFieldsOfTheContentsOpen)
{
    ds->Last();
    EXPECT_EQ(ds->FieldByName("Salary")->AsFloat(), 3000.25);
    ds->Close(); // the fields go with the contents
    EXPECT_THROW(ds->FieldByName("Salary"), EDatabaseError);
    ds->SetData(GeneratedEmployees(2));
    ds->Open();
    ds->Last();
    EXPECT_EQ(ds->FieldByName("Salary"), ds->Fields(5));
    EXPECT_EQ(ds->FieldByName("Salary")->AsFloat(), 2000.25);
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
    EXPECT_THROW(list.Items(-1), EListError);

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

// Ticking a record by its bookmark leaves the cursor where it is, repaints
// that record alone and names it in the news; while the controls are
// disabled both wait, as for the current record.
TEST(BookmarkList, SelectingByBookmarkLeavesTheCursor)
{
    ListOver over(5);
    TClientDataSet* ds = over.ds;
    FakeGrid& grid = over.grid;
    TBookmarkList& list = over.list;
    ds->Last();
    const TBookmark fifth = ds->Bookmark();
    ds->First();
    const TBookmark first = ds->Bookmark();
    ds->Next();
    list.SetSelected(fifth, true);
    list.SetSelected(fifth, true); // no change
    list.SetSelected(first, true);
    EXPECT_EQ(CurrentEmpNo(*ds), 2);
    EXPECT_EQ(SelectedEmpNos(list, *ds), (std::vector<int>{1, 5}));
    EXPECT_EQ(grid.repainted, (std::vector<int>{4, 0}));
    EXPECT_EQ(grid.told, (std::vector<int>{4, 0}));
    list.SetSelected(fifth, false);
    EXPECT_EQ(SelectedEmpNos(list, *ds), (std::vector<int>{1}));
    {
        TDisableControlsGuard disabled(*ds);
        list.SetSelected(fifth, true);
        EXPECT_EQ(grid.changes, 3);
    }
    EXPECT_EQ(list.Count(), 2);

    EXPECT_THROW(list.SetSelected(TBookmark(), true), EDatabaseError);
    ds->Delete(); // the second record: its bookmark now refers to no record
    ds->First();
    ds->Next();
    EXPECT_THROW(list.SetSelected(TBookmark(999), true), EDatabaseError);
    ds->Close();
    EXPECT_THROW(list.SetSelected(first, false), EDatabaseError);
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

// Deleted while the controls were disabled, so not refreshed yet: the
// list's own Delete drops that bookmark and deletes the rest.
TEST(BookmarkList, DeleteSkipsARecordAlreadyGone)
{
    ListOver over(5);
    TClientDataSet* ds = over.ds;
    TBookmarkList& list = over.list;
    for (int record : {0, 2, 4}) {
        ds->First();
        ds->MoveBy(record);
        list.SetCurrentRowSelected(true);
    }
    {
        TDisableControlsGuard disabled(*ds);
        ds->First();
        ds->MoveBy(2);
        ds->Delete();
        EXPECT_NO_THROW(list.Delete());
    }
    EXPECT_EQ(list.Count(), 0);
    std::vector<int> left;
    for (ds->First(); !ds->Eof(); ds->Next())
        left.push_back(CurrentEmpNo(*ds));
    EXPECT_EQ(left, (std::vector<int>{2, 4}));
}

// A block made by a split, once last, takes the appends that follow: a
// read before and after them must find the same, live bookmarks.
TEST(BookmarkList, ReadsAcrossASplitAndAnAppendStayValid)
{
    ListOver over(10'000);
    TClientDataSet* ds = over.ds;
    TBookmarkList& list = over.list;
    const auto select = [&](int Record) {
        ds->MoveBy(Record - (ds->RecNo() - 1));
        list.SetCurrentRowSelected(true);
    };
    for (int r = 0; r <= 8190; r += 2)
        select(r);
    select(1); // the full block splits
    const TBookmark before = list.Items(2048);
    select(9000); // appended to the upper half of the split
    EXPECT_EQ(list.Items(2048), before);
    ds->GotoBookmark(list.Items(2048));
    EXPECT_EQ(CurrentEmpNo(*ds), 4095); // records 0, 1, 2, 4, ...: item 2048 is record 4094
}

// A run of consecutive records read as positions at once, as records
// counted by their bookmarks and, once some are deleted, looked up; a
// record deleted behind the list's back is left out.
TEST(BookmarkList, RecordsOfARunAreItsPositions)
{
    ListOver over(300);
    TClientDataSet* ds = over.ds;
    TBookmarkList& list = over.list;
    for (int r = 100; r < 300; ++r)
        list.SetSelected(ds->BookmarkAt(r), true);
    std::vector<int> records(std::size_t(list.Count()));
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 100);
    ASSERT_EQ(list.Records(records.data()), 200);
    EXPECT_EQ(records, expected);
    ds->GotoBookmark(ds->BookmarkAt(10));
    ds->Delete(); // before the run: every position after it moves down one
    std::iota(expected.begin(), expected.end(), 99);
    ASSERT_EQ(list.Records(records.data()), 200);
    EXPECT_EQ(records, expected);
    ds->GotoBookmark(ds->BookmarkAt(149));
    ds->Delete(); // one of the run's, behind the list's back: left out, the rest move down
    expected.pop_back();
    ASSERT_EQ(list.Records(records.data()), 199);
    records.pop_back();
    EXPECT_EQ(records, expected);
}

// A seeded random run of changes with reads between them, against a plain
// sorted list of the same records (by EmpNo, which ascends with them):
// appends past the end, one by one and in runs, toggles anywhere (so lists
// and runs split and empty, and runs join), the
// end of the selection given up, Items at random indexes, Find, deletions
// behind the list's back followed by Refresh or by the list's own Delete,
// Clear, and bursts of ticks in no order while the dataset's controls are
// disabled, with no read between them (which the list puts in their places
// together, few or many).
class BookmarkListRun : public testing::TestWithParam<unsigned> {};

TEST_P(BookmarkListRun, AgreesWithASortedListAfterEveryStep)
{
    // Appends at the end and toggles behind it, so that blocks fill, split
    // in the middle and at the end, and the last one takes appends again;
    // the steps that empty the list are rare enough for that to happen.
    constexpr int N = 40'000, Steps = 30'000;
    ListOver over(N);
    TClientDataSet* ds = over.ds;
    TBookmarkList& list = over.list;
    std::vector<int> model; // EmpNos of the selected records, ascending
    std::mt19937 random(GetParam());
    const auto below = [&](int Bound) { return int(random() % unsigned(std::max(1, Bound))); };
    const auto goTo = [&](int Record) { ds->MoveBy(Record - (ds->RecNo() - 1)); };
    const auto empNoOfItem = [&](int Item) {
        ds->GotoBookmark(list.Items(Item));
        return CurrentEmpNo(*ds);
    };
    const auto toggle = [&](int Record) {
        goTo(Record);
        const bool selected = !list.CurrentRowSelected();
        list.SetCurrentRowSelected(selected);
        const int empNo = CurrentEmpNo(*ds);
        const auto at = std::lower_bound(model.begin(), model.end(), empNo);
        if (selected)
            model.insert(at, empNo);
        else
            model.erase(at);
    };
    const auto deleteBehindItsBack = [&](int Count) {
        for (int k = 0; k < Count && ds->RecordCount() > 0; ++k) {
            goTo(below(ds->RecordCount()));
            std::erase(model, CurrentEmpNo(*ds));
            ds->Delete();
        }
    };

    for (int step = 0; step < Steps && ds->RecordCount() > 0; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Past the last selected record, leaving gaps that later toggles fill.
        const int end = list.Count() == 0 ? 0 : ds->BookmarkIndex(list.Items(list.Count() - 1)) + 1;
        const int what = below(20'000);
        if (const int next = end + below(3); what < 16'700 && next < ds->RecordCount()) {
            toggle(next);
        } else if (what < 17'000) {
            // Consecutive records, which the list holds as a run that later
            // toggles split, shorten and join again.
            for (int r = end + below(2), last = std::min(r + below(300), ds->RecordCount()); r < last; ++r)
                toggle(r);
        } else if (what < 19'900)
            toggle(below(std::min(end + 1, ds->RecordCount())));
        else if (what < 19'940) {
            const TDisableControlsGuard disabled(*ds);
            const bool unticks = below(2) == 0;
            for (int k = 1 + below(below(3) == 0 ? 20 : 3000); k > 0; --k) {
                goTo(below(ds->RecordCount()));
                const int empNo = CurrentEmpNo(*ds);
                const auto at = std::lower_bound(model.begin(), model.end(), empNo);
                const bool selected = !unticks || below(10) != 0; // some already are, some twice
                list.SetCurrentRowSelected(selected);
                if (selected && (at == model.end() || *at != empNo))
                    model.insert(at, empNo);
                else if (!selected && at != model.end() && *at == empNo)
                    model.erase(at);
            }
        } else if (what < 19'960) {
            // A range shrinks back toward its start: blocks at the end empty,
            // and one made by a split may be last when appends come again.
            for (int k = 1 + below(400); k > 0 && list.Count() > 0; --k)
                toggle(ds->BookmarkIndex(list.Items(list.Count() - 1)));
        } else if (what < 19'998) {
            deleteBehindItsBack(1 + below(20));
            list.Refresh();
        } else if (what < 19'999) {
            deleteBehindItsBack(1 + below(3));
            const int left = ds->RecordCount() - int(model.size());
            list.Delete(); // drops what went behind its back, then deletes the rest
            model.clear();
            ASSERT_EQ(ds->RecordCount(), left);
        } else {
            list.Clear();
            model.clear();
        }
        ASSERT_EQ(list.Count(), int(model.size()));
        for (int read = 0; read < 2 && !model.empty(); ++read) {
            const int item = below(list.Count());
            ASSERT_EQ(empNoOfItem(item), model[std::size_t(item)]) << "item " << item;
        }
        goTo(below(ds->RecordCount()));
        int index = -1;
        const bool found = list.Find(ds->Bookmark(), index);
        const auto at = std::lower_bound(model.begin(), model.end(), CurrentEmpNo(*ds));
        ASSERT_EQ(found, at != model.end() && *at == CurrentEmpNo(*ds));
        ASSERT_EQ(index, int(at - model.begin()));
        if (step % 1000 == 999) {
            std::vector<int> positions;
            for (int i = 0; i < list.Count(); ++i) {
                ASSERT_EQ(empNoOfItem(i), model[std::size_t(i)]) << "item " << i;
                positions.push_back(ds->RecNo() - 1);
            }
            std::vector<int> records(std::size_t(list.Count()));
            records.resize(std::size_t(list.Records(records.data())));
            ASSERT_EQ(records, positions);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, BookmarkListRun, testing::Values(1u, 2u, 3u));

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
                    CodeCase{"AppendsValuesGatheredAtRunTime",
                             [](TClientDataSet& D) {
                                 std::vector<TFieldValue> values(std::size_t(D.FieldCount()));
                                 values[0] = 2;
                                 values[1] = std::string("Zo\u00eb");
                                 D.AppendRecord(values);
                                 EXPECT_EQ(CurrentEmpNo(D), 2);
                                 EXPECT_EQ(D.FieldByName("LastName")->AsString(), "Zo\u00eb");
                                 values[0] = 3;
                                 D.AppendRecord(values);
                                 EXPECT_EQ(D.RecordCount(), 3);
                                 EXPECT_EQ(CurrentEmpNo(D), 3);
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
    // Text outside ASCII: Latin-1 characters are kept, counted as characters, and read back as given.
    std::string umlauts;
    for (int i = 0; i < 20; ++i)
        umlauts += "\u00eb";
    built->AppendRecord({5, std::string("Zo\u00eb"), Null, Null, 1.0, umlauts});

    TClientDataSet* copy = OpenDataSet(&owner, built->Data(), "Copy");
    ASSERT_EQ(copy->RecordCount(), 3);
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
    copy->Next();
    const std::string zoe = copy->FieldByName("LastName")->AsString();
    EXPECT_EQ(zoe, "Zo\u00eb");
    EXPECT_EQ(copy->FieldByName("Note")->AsString(), umlauts);
    EXPECT_EQ(copy->Data(), built->Data());
    copy->AppendRecord({6, zoe, Null, Null, Null, Null}); // a value read is written back unchanged
    EXPECT_EQ(copy->FieldByName("LastName")->AsString(), "Zo\u00eb");

    struct Refused {
        std::string Text;
        const char* Says;
    };
    for (const Refused& r :
         {Refused{"\u20ac", "cannot hold the character '\u20ac' (U+20AC)"}, Refused{"\xff\xfe", "is not valid UTF-8"},
          Refused{std::string(21, 'x'), "holds at most 20 characters, not 21"}}) {
        try {
            built->AppendRecord({7, r.Text, Null, Null, Null, Null});
            ADD_FAILURE() << r.Says << ": the text was stored";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().find("Field 'LastName'"), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(r.Says), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(built->RecordCount(), 3);
}

TEST(DataFromCode, ValuesOfFixedSizeReadRightAsRecordsComeAndGo)
{
    TClientDataSet ds(nullptr);
    ds.FieldDefs().Add("Name", ftString, 12);
    ds.FieldDefs().Add("Count", ftInteger);
    ds.FieldDefs().Add("Amount", ftFloat);
    ds.CreateDataSet();
    TField* name = ds.FieldByName("Name");
    TField* count = ds.FieldByName("Count");
    TField* amount = ds.FieldByName("Amount");
    // Every record's values, against its text, which is found another way;
    // the packet's bytes move as it grows.
    const auto expectAll = [&](int Records, int Null) {
        int i = 0;
        for (ds.First(); !ds.Eof(); ds.Next(), ++i) {
            const int n = count->AsInteger();
            ASSERT_EQ(name->AsString(), "r" + std::to_string(n));
            if (n == Null) {
                EXPECT_TRUE(amount->IsNull());
                continue;
            }
            ASSERT_EQ(amount->AsFloat(), n * 0.5) << n;
        }
        EXPECT_EQ(i, Records);
    };
    for (int n = 0; n < 3000; ++n) {
        ds.AppendRecord({"r" + std::to_string(n), n, n * 0.5});
        ASSERT_EQ(amount->AsFloat(), n * 0.5) << n;
    }
    expectAll(3000, -1);
    ds.SetSort(count->Index(), true);
    ds.First();
    EXPECT_EQ(count->AsInteger(), 2999);
    EXPECT_EQ(amount->AsFloat(), 1499.5);
    expectAll(3000, -1);
    ds.SetSort(-1);
    // Deleted records leave the others' values where they were.
    for (int k = 0; k < 10; ++k) {
        ds.First();
        ds.MoveBy(k * 100);
        ds.Delete();
    }
    expectAll(2990, -1);
    // A null: the values before it no longer sit where they did in every record.
    ds.AppendRecord({std::string("r3000"), 3000, Null});
    EXPECT_TRUE(amount->IsNull());
    ds.AppendRecord({std::string("r3001"), 3001, 1500.5});
    EXPECT_EQ(amount->AsFloat(), 1500.5);
    expectAll(2992, 3000);
}

// Numbers through AppendRecord, the packet and back: 64-bit integers and
// decimals keep every digit, values that do not fit are refused.
struct NumberCase {
    const char* Name;
    TFieldType Type;
    int Scale;
    TFieldValue Given;
    const char* Text;    // AsString, when stored
    double Float;        // AsFloat, when stored
    const char* Refusal; // a part of the message, when refused
};

void PrintTo(const NumberCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class NumbersThroughThePacket : public testing::TestWithParam<NumberCase> {};

TEST_P(NumbersThroughThePacket, KeepEveryDigitOrAreRefused)
{
    const NumberCase& c = GetParam();
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->FieldDefs().Add("Value", c.Type, c.Scale);
    ds->CreateDataSet();
    if (c.Refusal) {
        try {
            ds->AppendRecord({c.Given});
            ADD_FAILURE() << "the value was stored as " << ds->Fields(0)->AsString();
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().find(c.Refusal), std::string::npos) << e.Message();
        }
        EXPECT_EQ(ds->RecordCount(), 0);
        return;
    }
    ds->AppendRecord({c.Given});
    TClientDataSet* copy = OpenDataSet(&owner, ds->Data(), "Copy");
    for (TDataSet* d : {static_cast<TDataSet*>(ds), static_cast<TDataSet*>(copy)}) {
        const TField& f = *d->Fields(0);
        EXPECT_EQ(f.DataType(), c.Type);
        EXPECT_EQ(f.Scale(), c.Scale);
        EXPECT_EQ(f.AsString(), c.Text);
        EXPECT_EQ(f.DisplayText(), c.Text);
        EXPECT_DOUBLE_EQ(f.AsFloat(), c.Float);
        EXPECT_EQ(f.Alignment(), taRightJustify);
        EXPECT_GE(f.DisplayWidth(), c.Type == ftInteger ? 10 : 20); // room for every digit
    }
    if (c.Type == ftFMTBcd) {
        copy->AppendRecord({copy->Fields(0)->AsString()}); // decimal text read, then written back
        EXPECT_EQ(copy->Fields(0)->AsString(), c.Text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumbersThroughThePacket,
    testing::Values(
        NumberCase{"AnIdPast2To53", ftLargeint, 0, std::int64_t(108387226798598941), "108387226798598941",
                   108387226798598941.0, nullptr},
        NumberCase{"LeastLargeint", ftLargeint, 0, INT64_MIN, "-9223372036854775808", -0x1p63, nullptr},
        NumberCase{"MostLargeint", ftLargeint, 0, INT64_MAX, "9223372036854775807", 0x1p63, nullptr},
        NumberCase{"IntegerForALargeint", ftLargeint, 0, -5, "-5", -5, nullptr},
        NumberCase{"LargeintThatFitsAnInteger", ftInteger, 0, std::int64_t(-7), "-7", -7, nullptr},
        NumberCase{"LargeintPastAnInteger", ftInteger, 0, std::int64_t(1) << 31, nullptr, 0,
                   "Field 'Value' holds 32-bit integers, not 2147483648"},
        NumberCase{"DecimalPaddedToItsScale", ftFMTBcd, 2, std::string("12.3"), "12.30", 12.3, nullptr},
        NumberCase{"DecimalBelowOne", ftFMTBcd, 2, std::string("-.05"), "-0.05", -0.05, nullptr},
        NumberCase{"DecimalFromAnInteger", ftFMTBcd, 2, 7, "7.00", 7, nullptr},
        NumberCase{"DecimalTrailingZerosDropped", ftFMTBcd, 2, std::string("+1.2300"), "1.23", 1.23, nullptr},
        NumberCase{"DecimalOfScaleZero", ftFMTBcd, 0, std::string("42"), "42", 42, nullptr},
        NumberCase{"EighteenDecimals", ftFMTBcd, 18, std::string("-0.123456789012345678"), "-0.123456789012345678",
                   -0.123456789012345678, nullptr},
        NumberCase{"LeastDecimal", ftFMTBcd, 2, std::string("-92233720368547758.08"), "-92233720368547758.08",
                   -92233720368547758.08, nullptr},
        NumberCase{"DecimalPast64Bits", ftFMTBcd, 2, std::string("92233720368547758.08"), nullptr, 0,
                   "holds decimals of 18 digits at most, 2 of them after the point, not '92233720368547758.08'"},
        NumberCase{"DecimalWithMoreDigitsThanItsScale", ftFMTBcd, 2, std::string("1.234"), nullptr, 0,
                   "2 of them after the point, not '1.234'"},
        NumberCase{"DecimalFromAnExponent", ftFMTBcd, 2, std::string("1e3"), nullptr, 0, "not '1e3'"},
        NumberCase{"DecimalFromADouble", ftFMTBcd, 2, 1.5, nullptr, 0, "needs an integer, decimal text or Null"}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.Name); });

TEST(DataFromCode, FieldDefinitionsOfTheWideTypesAreChecked)
{
    TFieldDefs defs;
    EXPECT_NO_THROW(defs.Add("Id", ftLargeint));
    EXPECT_NO_THROW(defs.Add("Amount", ftFMTBcd, 18));
    EXPECT_NO_THROW(defs.Add("Note", ftWideString, int(MaxLongWideStringWidth)));
    EXPECT_THROW(defs.Add("Scale19", ftFMTBcd, 19), EDatabaseError);
    EXPECT_THROW(defs.Add("Sized", ftLargeint, 8), EDatabaseError);
    EXPECT_THROW(defs.Add("TooLong", ftWideString, int(MaxLongWideStringWidth) + 1), EDatabaseError);
    EXPECT_EQ(DecimalToText(__int128(INT64_MAX) * 20, 3, ','), "184467440737095516,140");
    EXPECT_EQ(DecimalToText(std::int64_t(-1), 4), "-0.0001");
}

// Text of any length through AppendRecord and the packet, in a wide string
// field wider than a 2-byte length prefix counts.
TEST(DataFromCode, TextOfAnyLengthComesBackWhole)
{
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->FieldDefs().Add("Note", ftWideString, 100'000);
    ds->CreateDataSet();
    std::string text;
    for (int i = 0; i < 50'000; ++i)
        text += i % 100 == 99 ? "ë" : "x";
    ds->AppendRecord({text});
    TClientDataSet* copy = OpenDataSet(&owner, ds->Data(), "Copy");
    EXPECT_EQ(copy->Fields(0)->Size(), 100'000);
    EXPECT_EQ(copy->Fields(0)->AsString(), text);
    EXPECT_THROW(copy->AppendRecord({std::string(100'001, 'x')}), EDatabaseError);
}

// Text through AppendRecord, the packet and back, in a string field of 4
// Latin-1 characters and a wide string field of 4 characters: what one
// holds comes back as given; what it cannot hold is refused, naming why.
struct TextCase {
    const char* Name;
    std::string Text;
    const char* StringRefusal; // nullptr when a string field holds it
    bool WideHolds;
};

void PrintTo(const TextCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class TextThroughThePacket : public testing::TestWithParam<TextCase> {};

TEST_P(TextThroughThePacket, ComesBackAsGivenOrIsRefused)
{
    const TextCase& c = GetParam();
    for (const TFieldType type : {ftString, ftWideString}) {
        SCOPED_TRACE(type == ftString ? "string" : "wide string");
        TComponent owner(nullptr);
        auto* ds = new TClientDataSet(&owner);
        ds->FieldDefs().Add("No", ftInteger);
        ds->FieldDefs().Add("Name", type, 4);
        ds->CreateDataSet();
        const char* refusal = type == ftString ? c.StringRefusal : c.WideHolds ? nullptr : "holds at most 4";
        if (refusal) {
            try {
                ds->AppendRecord({1, c.Text});
                ADD_FAILURE() << "the text was stored";
            } catch (const EDatabaseError& e) {
                EXPECT_NE(e.Message().find(refusal), std::string::npos) << e.Message();
            }
            EXPECT_EQ(ds->RecordCount(), 0);
            continue;
        }
        ds->AppendRecord({1, c.Text});
        EXPECT_EQ(ds->FieldByName("Name")->AsString(), c.Text);
        TClientDataSet* copy = OpenDataSet(&owner, ds->Data(), "Copy");
        EXPECT_EQ(copy->FieldByName("Name")->DataType(), type);
        EXPECT_EQ(copy->FieldByName("Name")->Size(), 4);
        EXPECT_EQ(copy->FieldByName("Name")->AsString(), c.Text);
        copy->AppendRecord({2, copy->FieldByName("Name")->AsString()}); // read, then written back
        EXPECT_EQ(copy->FieldByName("Name")->AsString(), c.Text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextThroughThePacket,
    testing::Values(TextCase{"Ascii", "Ann", nullptr, true}, TextCase{"Empty", "", nullptr, true},
                    TextCase{"Latin1", "Zo\u00eb", nullptr, true},
                    TextCase{"Euro", "5 \u20ac", "cannot hold the character '\u20ac' (U+20AC)", true},
                    TextCase{"Japanese", "\u65e5\u672c\u8a9e", "(U+65E5)", true},
                    TextCase{"Emoji", "ok \U0001F600", "(U+1F600)", true}, // a surrogate pair: one character
                    TextCase{"LeadingByteOrderMark", "\uFEFFab", "(U+FEFF)", true},
                    TextCase{"OneTooMany", "Zo\u00ebs!", "holds at most 4 characters, not 5", false}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.Name); });

// A wide string value that is not UTF-16LE, or longer than its field, is a
// broken packet.
TEST(DataPacket, WideStringsAreCheckedOnDecoding)
{
    EXPECT_EQ(Utf16Characters(std::string("A\0\x3D\xD8\x00\xDE", 6)), 2); // "A" and U+1F600
    for (const std::string& bad : {std::string("A", 1), std::string("\x3D\xD8", 2), std::string("\x00\xDE", 2)})
        EXPECT_EQ(Utf16Characters(bad), -1);

    TPacketBuilder builder;
    builder.AddField("Name", pftVarWideString, 2);
    builder.AddRecord({TPacketCell(std::string("A\0\x00\x01", 4))}); // "A\u0100", held as UTF-16LE
    EXPECT_NO_THROW(TDataPacket::Decode(builder.Packet()));
    EXPECT_THROW(builder.AddRecord({TPacketCell(std::string("A\0B\0C\0", 6))}), EDBClient);
    std::string packet = builder.Packet();
    packet[packet.size() - 1] = '\xD8'; // "A", then a high surrogate alone
    try {
        TDataPacket::Decode(packet);
        ADD_FAILURE() << "a broken wide string was decoded";
    } catch (const EDBClient& e) {
        EXPECT_NE(e.Message().find("not well-formed UTF-16LE"), std::string::npos) << e.Message();
    }
}
