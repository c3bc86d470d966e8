// A dataset's sort and filter: the index of shown records over the
// storage, the cursor and bookmarks through it, and what holders of
// bookmarks see when records are left out.
#include "BookmarkList.h"
#include "DBClient.h"
#include "ModelDataSet.h"

#include <QCollator>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace Vcl;

namespace {

// A one-field dataset holding Values in order; Tag, an integer field,
// numbers the records from 0 so that a test can name them.
TClientDataSet* OneField(TComponent* Owner, TFieldType Type, const std::vector<TFieldValue>& Values)
{
    auto* ds = new TClientDataSet(Owner);
    ds->FieldDefs().Add("Value", Type, Type == ftString || Type == ftWideString ? 20 : Type == ftFMTBcd ? 2 : 0);
    ds->FieldDefs().Add("Tag", ftInteger);
    ds->CreateDataSet();
    for (std::size_t i = 0; i < Values.size(); ++i)
        ds->AppendRecord({Values[i], std::int32_t(i)});
    return ds;
}

// The Tags of the records shown, in their order, walked with the cursor.
std::vector<int> Shown(TDataSet& DataSet)
{
    std::vector<int> tags;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
        tags.push_back(DataSet.FieldByName("Tag")->AsInteger());
    return tags;
}

int CurrentTag(TDataSet& DataSet)
{
    return DataSet.FieldByName("Tag")->AsInteger();
}

struct SortCase {
    const char* Name;
    TFieldType Type;
    std::vector<TFieldValue> Values;
    std::vector<int> Ascending; // Tags in order
    std::vector<int> Descending;
};

class SortOrder : public testing::TestWithParam<SortCase> {};

TEST_P(SortOrder, IsStableWithNullFirstAscending)
{
    const SortCase& c = GetParam();
    TComponent owner(nullptr);
    TClientDataSet* ds = OneField(&owner, c.Type, c.Values);
    ds->SetSort(0);
    EXPECT_EQ(Shown(*ds), c.Ascending);
    ds->SetSort(0, true);
    EXPECT_EQ(Shown(*ds), c.Descending);
    ds->SetSort(-1);
    std::vector<int> storage(c.Values.size());
    std::iota(storage.begin(), storage.end(), 0);
    EXPECT_EQ(Shown(*ds), storage);
}

const std::string e_acute = "\u00e9";
INSTANTIATE_TEST_SUITE_P(
    Cases, SortOrder,
    testing::Values(
        // Accents sort beside their letters, not after "z"; case after the letter.
        SortCase{"TextWithAccents",
                 ftWideString,
                 {std::string("zebra"), e_acute + "mile", std::string("apple"), std::string("Emile"), Null,
                  std::string("emile"), std::string("eagle")},
                 {4, 2, 6, 5, 3, 1, 0},
                 {0, 1, 3, 5, 6, 2, 4}},
        SortCase{"Latin1Text",
                 ftString,
                 {std::string("b"), std::string("\u00c4rger"), std::string("a"), std::string("c")},
                 {2, 1, 0, 3},
                 {3, 0, 1, 2}},
        // Equal keys keep the storage's order in both directions.
        SortCase{"Integers",
                 ftInteger,
                 {std::int32_t(3), std::int32_t(-7), Null, std::int32_t(3), std::int32_t(INT32_MIN),
                  std::int32_t(INT32_MAX), std::int32_t(3)},
                 {2, 4, 1, 0, 3, 6, 5},
                 {5, 0, 3, 6, 1, 4, 2}},
        SortCase{"Floats",
                 ftFloat,
                 {2.5, -0.5, Null, -1e300, 0.0, 2.5, 1e-300},
                 {2, 3, 1, 4, 6, 0, 5},
                 {0, 5, 6, 4, 1, 3, 2}},
        // Past 2^53, where neighbouring integers are one double.
        SortCase{"LargeIntegers",
                 ftLargeint,
                 {std::int64_t(9007199254740993), std::int64_t(9007199254740992), Null, INT64_MIN, INT64_MAX,
                  std::int64_t(9007199254740994), std::int32_t(-1)},
                 {2, 3, 6, 1, 0, 5, 4},
                 {4, 5, 0, 1, 6, 3, 2}},
        SortCase{"Decimals",
                 ftFMTBcd,
                 {std::string("92233720368547758.07"), std::string("-0.05"), std::string("92233720368547758.06"), Null,
                  std::string("0.1"), std::int32_t(0)},
                 {3, 1, 5, 4, 2, 0},
                 {0, 2, 4, 5, 1, 3}},
        SortCase{"Dates", ftDateTime, {40000.5, 1.0, 40000.25, Null, 73050.0}, {3, 1, 2, 0, 4}, {4, 0, 2, 1, 3}}),
    [](const testing::TestParamInfo<SortCase>& Info) { return std::string(Info.param.Name); });

// Enough records for a text sort to be shared out in many pieces: texts
// repeated, texts that differ in case or accent, and texts that differ only
// by a control character that the collation ignores, so that distinct texts
// tie. The order is the collator's, ties in the storage's, Null first
// ascending and last descending.
TEST(SortAndFilter, ManyTextsSortAsTheCollatorOrdersThem)
{
    const std::vector<std::string> stems = {"apple", "Apple", "\u00e4pple", "ap\x01ple", "b", "B\x02", "", "zebra"};
    constexpr int Count = 60000;
    std::vector<TFieldValue> values;
    std::vector<QString> texts;
    for (int i = 0; i < Count; ++i) {
        const std::string text = stems[std::size_t(i) % stems.size()] + std::to_string(i * 7919 % 5003);
        values.push_back(i % 101 == 0 ? TFieldValue(Null) : TFieldValue(text));
        texts.push_back(i % 101 == 0 ? QString() : QString::fromStdString(text));
    }
    const QCollator collator;
    const auto expected = [&](bool Descending) {
        std::vector<int> order(Count);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int A, int B) {
            const bool nullA = texts[std::size_t(A)].isNull(), nullB = texts[std::size_t(B)].isNull();
            if (nullA || nullB)
                return Descending ? nullB && !nullA : nullA && !nullB;
            const int c = collator.compare(texts[std::size_t(A)], texts[std::size_t(B)]);
            return Descending ? c > 0 : c < 0;
        });
        return order;
    };
    for (const TFieldType type : {ftString, ftWideString}) {
        TComponent owner(nullptr);
        TClientDataSet* ds = OneField(&owner, type, values);
        ds->SetSort(0);
        EXPECT_EQ(Shown(*ds), expected(false)) << "type " << type;
        ds->SetSort(0, true);
        EXPECT_EQ(Shown(*ds), expected(true)) << "type " << type;
    }
}

TEST(SortAndFilter, CursorBookmarksAndChangesGoThroughTheIndex)
{
    TComponent owner(nullptr);
    TClientDataSet* ds =
        OneField(&owner, ftInteger, {std::int32_t(30), std::int32_t(10), std::int32_t(40), std::int32_t(20)});
    ds->First();
    ds->MoveBy(2); // Tag 2 (40)
    const TBookmark forty = ds->Bookmark();
    ds->SetSort(0);
    EXPECT_EQ(CurrentTag(*ds), 2) << "the current record stays current";
    EXPECT_EQ(ds->RecNo(), 4);
    EXPECT_EQ(ds->BookmarkIndex(forty), 3);
    EXPECT_EQ(ds->StorageIndex(0), 1);
    EXPECT_EQ(ds->IndexOfStorage(1), 0);
    EXPECT_EQ(ds->FieldDataAt(0, 0).As<std::int32_t>(), 10);
    EXPECT_EQ(ds->BookmarkAt(3), forty);

    // Deleting the shown second (20, Tag 3) closes the gap in the index too.
    ds->GotoBookmark(ds->BookmarkAt(1));
    ds->Delete();
    EXPECT_EQ(Shown(*ds), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(ds->BookmarkIndex(forty), 2);
    // A record added goes to the end until the next sort.
    ds->AppendRecord({std::int32_t(0), std::int32_t(9)});
    EXPECT_EQ(Shown(*ds), (std::vector<int>{1, 0, 2, 9}));
    ds->SetSort(0, true);
    EXPECT_EQ(Shown(*ds), (std::vector<int>{2, 0, 1, 9}));

    // Closing ends the sort; the records come back in the storage's order.
    ds->Close();
    ds->Open();
    EXPECT_EQ(ds->SortField(), -1);
    EXPECT_EQ(Shown(*ds), (std::vector<int>{0, 1, 2, 9}));
    EXPECT_THROW(ds->SetSort(2), EDatabaseError);
}

TEST(SortAndFilter, AFilterLeavesOutRecordsAndTheirTicks)
{
    TComponent owner(nullptr);
    TClientDataSet* ds = OneField(
        &owner, ftInteger, {std::int32_t(1), std::int32_t(2), std::int32_t(3), std::int32_t(4), std::int32_t(5)});
    TDataSource source(&owner);
    source.SetDataSet(ds);
    struct : IBookmarkListOwner {
        void InvalidateRecord(int) override {}
        void InvalidateAll() override {}
        void SelectionChanged(int) override {}
    } grid;
    TDataLink link;
    link.SetDataSource(&source);
    TBookmarkList ticks(grid, link);
    for (int i : {0, 1, 3})
        ticks.SetSelected(ds->BookmarkAt(i), true);
    ds->First();
    ds->MoveBy(3); // Tag 3, value 4

    int calls = 0;
    ds->SetOnFilterRecord([&](TDataSet* D, bool& Accept) {
        ++calls;
        Accept = D->FieldByName("Value")->AsInteger() % 2 == 0;
    });
    EXPECT_EQ(calls, 0) << "not evaluated while Filtered is off";
    ds->SetFiltered(true);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(CurrentTag(*ds), 3) << "a record still shown stays current";
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->IndexOfStorage(0), -1);
    EXPECT_EQ(ds->StorageRecordCount(), 5);
    ticks.Refresh();
    EXPECT_EQ(ticks.Count(), 2) << "the tick of the record left out goes";
    EXPECT_EQ(Shown(*ds), (std::vector<int>{1, 3}));

    // A sort orders what the filter keeps.
    ds->SetSort(0, true);
    EXPECT_EQ(Shown(*ds), (std::vector<int>{3, 1}));

    // A handler that raises leaves the records shown as they were.
    EXPECT_THROW(ds->SetOnFilterRecord([](TDataSet*, bool&) { throw EDatabaseError("no filter today"); }),
                 EDatabaseError);
    EXPECT_EQ(Shown(*ds), (std::vector<int>{3, 1}));

    // The current record left out: the first shown becomes current.
    ds->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("Value")->AsInteger() > 2; });
    ticks.Refresh();
    EXPECT_EQ(ticks.Count(), 1);
    ds->First();
    ds->Next(); // Tag 3, value 4
    ds->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("Value")->AsInteger() != 4; });
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(CurrentTag(*ds), 4);
    EXPECT_THROW(ds->GotoBookmark(ds->StorageBookmark(3)), EDatabaseError) << "a record left out cannot be current";
    ticks.Refresh();
    EXPECT_EQ(ticks.Count(), 0);

    ds->SetFiltered(false);
    EXPECT_EQ(Shown(*ds), (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_FALSE(ticks.Find(ds->StorageBookmark(3), *std::make_unique<int>())) << "shown again, unticked";
}

TEST(SortAndFilter, AModelsRowsAreSortedAgainWhenTheyChange)
{
    TComponent owner(nullptr);
    QStandardItemModel model;
    for (const char* name : {"pear", "apple", "fig"})
        model.appendRow(new QStandardItem(QString::fromUtf8(name)));
    auto* ds = new Ticksheet::TModelDataSet(&owner);
    ds->SetModel(&model);
    ds->Open();
    ds->SetSort(0);
    const auto names = [&] {
        std::vector<std::string> all;
        for (ds->First(); !ds->Eof(); ds->Next())
            all.push_back(ds->Fields(0)->AsString());
        return all;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"apple", "fig", "pear"}));
    ds->Last(); // pear, the model's row 0
    model.insertRow(0, new QStandardItem("banana"));
    EXPECT_EQ(ds->Fields(0)->AsString(), "pear") << "the current record stays current";
    EXPECT_EQ(ds->StorageIndex(ds->RecNo() - 1), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"apple", "banana", "fig", "pear"}));
    model.removeRow(2); // apple
    EXPECT_EQ(names(), (std::vector<std::string>{"banana", "fig", "pear"}));
}

TEST(SortAndFilter, AHandlerThatChangesTheFilterWhileFilteringIsHeardAfterThePass)
{
    TComponent owner(nullptr);
    TClientDataSet* ds = OneField(&owner, ftInteger, {std::int32_t(1), std::int32_t(2), std::int32_t(3)});
    int calls = 0;
    ds->SetOnFilterRecord([&](TDataSet* D, bool& Accept) {
        ++calls;
        Accept = D->FieldByName("Value")->AsInteger() != 2;
        D->SetOnFilterRecord(nullptr); // once is enough
    });
    ds->SetFiltered(true);
    EXPECT_EQ(calls, 3) << "the pass goes on with the handler it began with";
    EXPECT_EQ(Shown(*ds), (std::vector<int>{0, 1, 2})) << "then none: no filter";

    // A handler that puts another in its place: the other filters.
    ds->SetOnFilterRecord([&](TDataSet* D, bool&) {
        D->SetOnFilterRecord([](TDataSet* E, bool& Accept) { Accept = E->FieldByName("Value")->AsInteger() != 2; });
    });
    EXPECT_EQ(Shown(*ds), (std::vector<int>{0, 2}));
}

// Ticked records scattered over a sort and a filter, some of them next to
// each other, deleted at once from the selection: exactly the others stay,
// in their order, every one found again at its place, and the cursor ends
// where deleting one at a time from the last bookmark leaves it.
TEST(SortAndFilter, ScatteredTicksDeletedAtOnceLeaveExactlyTheOthers)
{
    struct Case {
        const char* Name;
        int SortField; // -1: none
        bool Descending;
        bool Filtered; // leaves out the values 3 and 8
    };
    const Case cases[] = {
        {"storage order", -1, false, false},     {"sorted", 0, false, false},
        {"sorted descending", 0, true, false},   {"filtered", -1, false, true},
        {"sorted and filtered", 0, false, true}, {"sorted descending and filtered", 0, true, true},
    };
    // Values with repeats, so that the sort keeps some in the storage's order.
    constexpr int Records = 40;
    const auto value = [](int Tag) { return (Tag * 7) % 13; };
    const auto ticked = [](int Tag) { return Tag % 3 == 1 || (Tag >= 20 && Tag <= 24) || Tag == 0; };
    const auto makeDataSet = [&](bool Model, TComponent* Owner,
                                 std::unique_ptr<QStandardItemModel>& Rows) -> TDataSet* {
        if (!Model) {
            std::vector<TFieldValue> values;
            for (int t = 0; t < Records; ++t)
                values.emplace_back(std::int32_t(value(t)));
            return OneField(Owner, ftInteger, values);
        }
        Rows = std::make_unique<QStandardItemModel>(0, 2);
        Rows->setHorizontalHeaderLabels({"Value", "Tag"});
        for (int t = 0; t < Records; ++t) {
            auto* v = new QStandardItem;
            v->setData(value(t), Qt::DisplayRole);
            auto* tag = new QStandardItem;
            tag->setData(t, Qt::DisplayRole);
            Rows->appendRow({v, tag});
        }
        auto* ds = new Ticksheet::TModelDataSet(Owner);
        ds->SetModel(Rows.get());
        ds->Open();
        return ds;
    };
    struct : IBookmarkListOwner {
        void InvalidateRecord(int) override {}
        void InvalidateAll() override {}
        void SelectionChanged(int) override {}
    } grid;
    for (const bool model : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (model ? " over a model" : ""));
            TComponent owner(nullptr);
            std::unique_ptr<QStandardItemModel> rows, referenceRows;
            TDataSet* ds = makeDataSet(model, &owner, rows);
            TDataSet* reference = makeDataSet(model, &owner, referenceRows);
            for (TDataSet* d : {ds, reference}) {
                d->SetOnFilterRecord([](TDataSet* D, bool& Accept) {
                    const int v = D->FieldByName("Value")->AsInteger();
                    Accept = v != 3 && v != 8;
                });
                d->SetFiltered(c.Filtered);
                d->SetSort(c.SortField, c.Descending);
            }
            TDataSource source(&owner);
            source.SetDataSet(ds);
            TDataLink link;
            link.SetDataSource(&source);
            TBookmarkList ticks(grid, link);
            std::vector<int> kept;
            for (const int tag : Shown(*ds))
                if (!ticked(tag))
                    kept.push_back(tag);
            std::vector<TBookmark> marks;
            for (int s = 0; s < Records; ++s)
                if (ticked(s) && ds->IndexOfStorage(s) >= 0) {
                    ticks.SetSelected(ds->StorageBookmark(s), true);
                    marks.push_back(reference->StorageBookmark(s));
                }
            ticks.Delete();
            std::sort(marks.begin(), marks.end(), [](TBookmark A, TBookmark B) { return A.Raw() > B.Raw(); });
            for (const TBookmark b : marks) {
                reference->GotoBookmark(b);
                reference->Delete();
            }

            EXPECT_EQ(ticks.Count(), 0);
            EXPECT_EQ(ds->RecNo(), reference->RecNo());
            EXPECT_EQ(CurrentTag(*ds), CurrentTag(*reference));
            for (int i = 0; i < ds->RecordCount(); ++i)
                EXPECT_EQ(ds->BookmarkIndex(ds->BookmarkAt(i)), i) << "record " << i << " is found at its place";
            EXPECT_EQ(Shown(*ds), kept);
            // Without the sort and the filter: the storage's order, less the ticked.
            ds->SetSort(-1);
            ds->SetFiltered(false);
            std::vector<int> left;
            for (int t = 0; t < Records; ++t)
                if (!ticked(t) || (c.Filtered && (value(t) == 3 || value(t) == 8)))
                    left.push_back(t);
            EXPECT_EQ(Shown(*ds), left);
            if (model) {
                EXPECT_EQ(rows->rowCount(), int(left.size()));
            }
        }
}

// DeleteRecords checks every position before it deletes any, and deletes a
// position given twice once.
TEST(SortAndFilter, DeleteRecordsChecksThePositionsFirst)
{
    TComponent owner(nullptr);
    TClientDataSet* ds = OneField(&owner, ftInteger, {std::int32_t(5), std::int32_t(4), std::int32_t(3)});
    ds->SetSort(0);
    EXPECT_THROW(ds->DeleteRecords(std::vector<int>{0, 3}), EDatabaseError);
    EXPECT_THROW(ds->DeleteRecords(std::vector<int>{-1}), EDatabaseError);
    EXPECT_EQ(Shown(*ds), (std::vector<int>{2, 1, 0}));
    ds->DeleteRecords(std::vector<int>{2, 0, 2});
    EXPECT_EQ(Shown(*ds), (std::vector<int>{1}));
    ds->SetReadOnly(true);
    EXPECT_THROW(ds->DeleteRecords(std::vector<int>{0}), EDatabaseError);
    EXPECT_EQ(ds->RecordCount(), 1);
}

} // namespace
