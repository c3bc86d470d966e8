// Item models as data: field types from the values, ticks and the cursor
// following the model's rows through inserts, removals and sorts, lazy
// models fetched whole, resets, writes and refusals.
#include "ModelDataSet.h"
#include "CheckGrid.h"
#include "Clipbrd.h"
#include "Ticksheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QStringListModel>

#include <functional>
#include <memory>
#include <numeric>
#include <set>

using namespace Vcl;
using Ticksheet::CheckGrid;
using Ticksheet::TModelDataSet;

namespace {

// Row i of every tree model gets the i-th name here, and the SQL table does too.
const QStringList Trees = {"Ash", "Birch", "Cedar", "Dogwood", "Elm", "Fir"};

std::unique_ptr<QStandardItemModel> TreeModel(const QStringList& Names = Trees)
{
    auto model = std::make_unique<QStandardItemModel>(0, 2);
    model->setHorizontalHeaderLabels({"Name", "Height"});
    for (int i = 0; i < Names.size(); ++i)
        model->appendRow({new QStandardItem(Names[i]), new QStandardItem(QString::number(10 + i))});
    for (int i = 0; i < Names.size(); ++i)
        model->setData(model->index(i, 1), 10.5 + i);
    return model;
}

// An SQLite database in memory with the trees and, for lazy fetching, more rows.
class TSqlTrees {
public:
    // The static counter gives each instance its own connection name, "trees1" for the first, so
    // several databases can be open at once.
    explicit TSqlTrees(int Extra = 0) : FName(QString("trees%1").arg(++FCount))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", FName);
        db.setDatabaseName(":memory:");
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("CREATE TABLE trees (name TEXT, height REAL)"));
        db.transaction();
        q.prepare("INSERT INTO trees VALUES (?, ?)");
        // Rows past the six trees are named "Tree i" and keep the 10.5 + i heights: Extra 1000
        // gives 1006 rows, the last "Tree 1005".
        for (int i = 0; i < Trees.size() + Extra; ++i) {
            q.addBindValue(i < Trees.size() ? Trees[i] : QString("Tree %1").arg(i));
            q.addBindValue(10.5 + i);
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        db.commit();
    }
    ~TSqlTrees()
    {
        // The query models are dropped before the connection is closed and removed, so none of
        // them still uses it.
        FModels.clear();
        QSqlDatabase::database(FName).close();
        QSqlDatabase::removeDatabase(FName);
    }
    QSqlDatabase Database() const { return QSqlDatabase::database(FName); }
    // Column aliases give the fields the titles Name and Height, and rowid order keeps the insert
    // order; the object owns the model, and the pointer lives as long as it does.
    QSqlQueryModel* Model(const QString& Sql = "SELECT name AS Name, height AS Height FROM trees ORDER BY rowid")
    {
        auto model = std::make_unique<QSqlQueryModel>();
        model->setQuery(QSqlQuery(Sql, Database()));
        FModels.push_back(std::move(model));
        return FModels.back().get();
    }

private:
    static inline int FCount = 0;
    QString FName;
    std::vector<std::unique_ptr<QSqlQueryModel>> FModels;
};

// What a kind of model shown in a grid does for an insert, a removal of
// "Cedar" and "Elm", and a sort by name, descending.
struct TShown {
    // Owned, Proxy and Sql keep the models alive; Model is the one given to the grid, which is
    // either the standard model or the proxy.
    std::unique_ptr<QAbstractItemModel> Owned;
    std::unique_ptr<QSortFilterProxyModel> Proxy;
    std::unique_ptr<TSqlTrees> Sql;
    QAbstractItemModel* Model = nullptr;
    std::function<void()> Insert, Remove, Sort;
};

struct KindCase {
    const char* Name;
    std::function<TShown()> Make;
};

void PrintTo(const KindCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

void RemoveByName(QStandardItemModel& Model, const QString& Name)
{
    // Takes the row of the first item with that text; at(0) needs a match.
    Model.removeRow(Model.findItems(Name).at(0)->row());
}

TShown Standard()
{
    TShown s;
    auto model = TreeModel();
    QStandardItemModel* m = model.get();
    s.Model = m;
    s.Owned = std::move(model);
    // Inserting at the top shifts every row down by one, which ticks and the cursor must follow.
    s.Insert = [m] { m->insertRow(0, {new QStandardItem("Aspen"), new QStandardItem("1")}); };
    s.Remove = [m] {
        RemoveByName(*m, "Cedar");
        RemoveByName(*m, "Elm");
    };
    s.Sort = [m] { m->sort(0, Qt::DescendingOrder); };
    return s;
}

TShown ProxyOverStandard()
{
    TShown s = Standard();
    // s.Model is the QStandardItemModel that Standard just built.
    auto* source = static_cast<QStandardItemModel*>(s.Model);
    s.Proxy = std::make_unique<QSortFilterProxyModel>();
    s.Proxy->setSourceModel(source);
    s.Model = s.Proxy.get();
    // Only the sort moves to the proxy; Insert and Remove still change the source model, and the
    // proxy passes those changes on.
    s.Sort = [p = s.Proxy.get()] { p->sort(0, Qt::DescendingOrder); };
    return s;
}

TShown ProxyOverSql()
{
    TShown s;
    s.Sql = std::make_unique<TSqlTrees>();
    s.Proxy = std::make_unique<QSortFilterProxyModel>();
    s.Proxy->setSourceModel(s.Sql->Model());
    // The proxy's filter stands for the inserts and removals a query cannot make.
    s.Proxy->setFilterRegularExpression("^(?!Fir$)");
    s.Model = s.Proxy.get();
    QSortFilterProxyModel* p = s.Proxy.get();
    s.Insert = [p] { p->setFilterRegularExpression(""); };
    // Replaces the first filter, so Fir stays visible and the descending sort puts it first.
    s.Remove = [p] { p->setFilterRegularExpression("^(?!(Cedar|Elm)$)"); };
    s.Sort = [p] { p->sort(0, Qt::DescendingOrder); };
    return s;
}

QString NameAt(const CheckGrid& Grid, int Row)
{
    // Reads column 0 of the grid's model; it gives an empty string when the dataset has no first
    // field.
    return Grid.dataSet()->Fields(0) ? Grid.model()->data(Grid.model()->index(Row, 0)).toString() : QString();
}

// Names rather than row numbers, so a comparison still holds after rows shift.
std::set<QString> TickedNames(const CheckGrid& Grid)
{
    std::set<QString> names;
    for (int row : Grid.checkedRows())
        names.insert(NameAt(Grid, row));
    return names;
}

} // namespace

class ModelKinds : public testing::TestWithParam<KindCase> {};

TEST_P(ModelKinds, KeepTicksAndTheCursorOnTheirRows)
{
    TShown s = GetParam().Make();
    CheckGrid grid;
    grid.resize(400, 300);
    grid.show();
    grid.setModel(s.Model);
    // Rows are found by name, since each kind places them differently after a change; -1 when the
    // name is gone.
    const auto rowOf = [&](const QString& Name) {
        for (int r = 0; r < s.Model->rowCount(); ++r)
            if (NameAt(grid, r) == Name)
                return r;
        return -1;
    };
    grid.setRowChecked(rowOf("Birch"), true);
    grid.setRowChecked(rowOf("Elm"), true);
    grid.setCurrentRow(rowOf("Dogwood"));
    // Made after the set-up ticks, so it counts only the signals the model changes cause.
    QSignalSpy ticks(&grid, &CheckGrid::checkedRowsChanged);

    s.Insert();
    EXPECT_EQ(grid.dataSet()->RecordCount(), s.Model->rowCount());
    EXPECT_EQ(TickedNames(grid), (std::set<QString>{"Birch", "Elm"}));
    EXPECT_EQ(NameAt(grid, grid.currentRow()), "Dogwood");
    // An insert moves the ticked rows without changing which ones are ticked, so no signal is
    // sent.
    EXPECT_EQ(ticks.count(), 0);

    s.Remove(); // Elm was ticked
    EXPECT_EQ(TickedNames(grid), (std::set<QString>{"Birch"}));
    EXPECT_EQ(NameAt(grid, grid.currentRow()), "Dogwood");
    EXPECT_EQ(grid.checkedCount(), 1);
    // Removing Elm drops its tick; the number of signals is left open, as long as there is one.
    EXPECT_GE(ticks.count(), 1);

    s.Sort();
    EXPECT_EQ(NameAt(grid, 0), "Fir");
    EXPECT_EQ(TickedNames(grid), (std::set<QString>{"Birch"}));
    EXPECT_TRUE(grid.isRowChecked(rowOf("Birch")));
    EXPECT_FALSE(grid.isRowChecked(rowOf("Ash")));
    EXPECT_EQ(NameAt(grid, grid.currentRow()), "Dogwood");
    // What the grid paints for the rows is the model's new order.
    EXPECT_EQ(grid.ticksheet()->CellText(0, 0), "Fir");
}

INSTANTIATE_TEST_SUITE_P(Models, ModelKinds,
                         testing::Values(KindCase{"Standard", Standard},
                                         KindCase{"ProxyOverStandard", ProxyOverStandard},
                                         KindCase{"ProxyOverSql", ProxyOverSql}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TypeCase {
    const char* Name;
    QVariantList Values; // one column's values, top to bottom
    TFieldType Type;
    std::vector<std::string> Texts; // what each value reads as
};

void PrintTo(const TypeCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class ModelFieldTypes : public testing::TestWithParam<TypeCase> {};

// The type is judged over the whole column: ints give ftInteger, ints mixed with doubles ftFloat,
// any text ftWideString, and invalid values take no part but read as null. A value of 1 << 40,
// 1099511627776, gives ftLargeint.
TEST_P(ModelFieldTypes, ComeFromTheValues)
{
    const TypeCase& c = GetParam();
    QStandardItemModel model(int(c.Values.size()), 1);
    for (int r = 0; r < c.Values.size(); ++r)
        model.setData(model.index(r, 0), c.Values[r]);
    TModelDataSet ds(nullptr);
    ds.SetModel(&model);
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(ds.Fields(0)->DataType(), c.Type);
    EXPECT_EQ(ds.Fields(0)->FieldName(), "1"); // QStandardItemModel's own title: the column's number
    std::vector<std::string> texts;
    for (ds.First(); !ds.Eof(); ds.Next())
        texts.push_back(ds.Fields(0)->IsNull() ? "<null>" : ds.Fields(0)->AsString());
    EXPECT_EQ(texts, c.Texts);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ModelFieldTypes,
    testing::Values(
        TypeCase{"Ints", {QVariant(1), QVariant(-7)}, ftInteger, {"1", "-7"}},
        TypeCase{
            "LongLongs", {QVariant(qlonglong(1) << 40), QVariant(qlonglong(2))}, ftLargeint, {"1099511627776", "2"}},
        TypeCase{"IntsAndDoubles", {QVariant(1), QVariant(2.5)}, ftFloat, {"1", "2.5"}},
        TypeCase{"Dates",
                 {QVariant(QDate(1988, 12, 28)), QVariant(QDateTime(QDate(2001, 2, 3), QTime(4, 5)))},
                 ftDateTime,
                 {"12/28/88", "2/3/01 4:05 AM"}},
        TypeCase{"TextAndNumbers", {QVariant("Zoë"), QVariant(3)}, ftWideString, {"Zoë", "3"}},
        TypeCase{"InvalidIsNull", {QVariant(), QVariant(4)}, ftInteger, {"<null>", "4"}},
        TypeCase{"TextInANumberColumnIsNull", {QVariant(4.5), QVariant("n/a")}, ftWideString, {"4.5", "n/a"}},
        TypeCase{"NothingValidIsText", {QVariant(), QVariant()}, ftWideString, {"<null>", "<null>"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A change of a model's rows after every row was ticked at once, and the
// rows that stay ticked.
struct AllTickedCase {
    const char* Name;
    std::function<void(QStringListModel&)> Change;
    QList<int> Ticked;
};

void PrintTo(const AllTickedCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class AllTicked : public testing::TestWithParam<AllTickedCase> {};

TEST_P(AllTicked, StayOnTheirRowsThroughAChange)
{
    QStringListModel model(Trees);
    CheckGrid grid;
    grid.setModel(&model);
    // Every row is ticked before Change runs.
    grid.checkAll();
    GetParam().Change(model);
    EXPECT_EQ(grid.checkedRows(), GetParam().Ticked);
    // Each ticked bookmark leads to a ticked row's record.
    TDataSet& ds = *grid.dataSet();
    TBookmarkList& ticked = *grid.ticksheet()->SelectedRows();
    std::set<QString> reached, expected;
    // Going to each ticked bookmark and collecting the names shows the ticks follow records and
    // not just row numbers.
    for (int i = 0; i < ticked.Count(); ++i) {
        ds.GotoBookmark(ticked.Items(i));
        reached.insert(QString::fromStdString(ds.Fields(0)->AsString()));
    }
    for (int row : GetParam().Ticked)
        expected.insert(model.stringList().at(row));
    EXPECT_EQ(reached, expected);
    // Ticking every row again ticks the rows as they are now.
    grid.clearChecks();
    grid.checkAll();
    QList<int> all(model.rowCount());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(grid.checkedRows(), all);
}

void AddRow(QStringListModel& Model, int Row, const QString& Name)
{
    // Inserts a blank row, then sets its text.
    ASSERT_TRUE(Model.insertRows(Row, 1));
    Model.setData(Model.index(Row, 0), Name);
}

// A row added at the top shifts the ticks to 1..6 and stays unticked; removing row 2 leaves five
// rows, 0..4, all ticked; a row added in place of the removed last one stays unticked.
INSTANTIATE_TEST_SUITE_P(
    Changes, AllTicked,
    testing::Values(
        AllTickedCase{"RowAddedAtTheEnd", [](QStringListModel& M) { AddRow(M, 6, "Gum"); }, {0, 1, 2, 3, 4, 5}},
        AllTickedCase{"RowAddedAtTheTop", [](QStringListModel& M) { AddRow(M, 0, "Alder"); }, {1, 2, 3, 4, 5, 6}},
        AllTickedCase{"RowRemoved", [](QStringListModel& M) { M.removeRows(2, 1); }, {0, 1, 2, 3, 4}},
        AllTickedCase{"LastRowRemovedAndOneAdded",
                      [](QStringListModel& M) {
                          M.removeRows(5, 1);
                          AddRow(M, 5, "Gum");
                      },
                      {0, 1, 2, 3, 4}},
        AllTickedCase{"RowsMoved", [](QStringListModel& M) { M.moveRows({}, 4, 2, {}, 0); }, {0, 1, 2, 3, 4, 5}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ModelDataSet, MovedRowsTakeTheirTicksAndTheCursorAlong)
{
    QStringListModel model(Trees);
    CheckGrid grid;
    grid.setModel(&model);
    grid.setRowChecked(1, true);                  // Birch
    grid.setRowChecked(4, true);                  // Elm
    grid.setCurrentRow(2);                        // Cedar
    // Trace: after the first move the order is Elm, Fir, Ash, Birch, Cedar, Dogwood; moving Ash to
    // 6, past the end, puts Birch at 2, Cedar at 3 and Elm at 0.
    ASSERT_TRUE(model.moveRows({}, 4, 2, {}, 0)); // Elm, Fir to the top
    ASSERT_TRUE(model.moveRows({}, 2, 1, {}, 6)); // Ash to the bottom
    EXPECT_EQ(model.stringList(), (QStringList{"Elm", "Fir", "Birch", "Cedar", "Dogwood", "Ash"}));
    EXPECT_EQ(grid.checkedRows(), (QList<int>{0, 2}));
    EXPECT_EQ(grid.currentRow(), 3);
}

TEST(ModelDataSet, NamesFieldsByTitlesAndNumbersTheMissingOrRepeated)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"Name", "", "name"});
    // Column 1 is left with no title at all, not an empty one.
    model.setHeaderData(1, Qt::Horizontal, QVariant());
    TModelDataSet ds(nullptr);
    ds.SetModel(&model);
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 3);
    EXPECT_EQ(ds.Fields(0)->FieldName(), "Name");
    // A missing title becomes "Column" with the 1-based column number, and "name" repeats "Name"
    // apart from case, so it gets its number, 3, added.
    EXPECT_EQ(ds.Fields(1)->FieldName(), "Column 2");
    EXPECT_EQ(ds.Fields(2)->FieldName(), "name 3");
}

TEST(ModelDataSet, FetchesALazyModelWhole)
{
    // 1000 extra rows make 1006; the query model fetches in batches, so its own count is lower,
    // while the dataset fetches every row.
    TSqlTrees sql(1000);
    QSqlQueryModel* model = sql.Model();
    ASSERT_LT(model->rowCount(), 1006); // the model itself fetched only a part
    CheckGrid grid;
    grid.setModel(model);
    EXPECT_EQ(grid.dataSet()->RecordCount(), 1006);
    grid.checkAll();
    EXPECT_EQ(grid.checkedCount(), 1006);
    // HeaderCheckState reads 1 once every row is ticked.
    EXPECT_EQ(grid.ticksheet()->HeaderCheckState(), 1);
}

TEST(ModelDataSet, AResetClearsTheTicksAndSaysSo)
{
    TSqlTrees sql;
    QSqlQueryModel* model = sql.Model();
    CheckGrid grid;
    grid.setModel(model);
    grid.setRowChecked(1, true);
    grid.setRowChecked(2, true);
    QSignalSpy ticks(&grid, &CheckGrid::checkedRowsChanged);
    // setQuery resets the model: the ticks go, and a single signal says so.
    model->setQuery(QSqlQuery("SELECT name, height FROM trees WHERE height > 12", sql.Database()));
    EXPECT_EQ(grid.checkedCount(), 0);
    EXPECT_EQ(ticks.count(), 1);
}

TEST(ModelDataSet, DeletesTickedRowsFromTheModelAndAddsRecordsToIt)
{
    auto model = TreeModel();
    CheckGrid grid;
    grid.setModel(model.get());
    grid.setRowChecked(1, true);
    grid.setRowChecked(4, true);
    // Deletes Birch and Elm, rows 1 and 4, so the model goes from 6 rows to 4.
    grid.ticksheet()->SelectedRows()->Delete();
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_TRUE(model->findItems("Birch").isEmpty());
    EXPECT_TRUE(model->findItems("Elm").isEmpty());
    EXPECT_EQ(grid.checkedCount(), 0);

    TDataSet& ds = *grid.dataSet();
    // The new row goes to the end, row 4, and the cursor follows it; Height 7 lands as the double
    // 7.0 because the field is a float.
    ds.AppendRecord({std::string("Zoë's oak"), 7});
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->item(4, 0)->text(), "Zoë's oak");
    EXPECT_EQ(model->item(4, 1)->data(Qt::DisplayRole), QVariant(7.0));
    EXPECT_EQ(grid.currentRow(), 4);
}

TEST(ModelDataSet, SixtyFourBitIntegersAndLongTextComeAndGoWhole)
{
    QStandardItemModel model(1, 2);
    // 108387226798598941 is above 2^53, 9007199254740992, so a trip through a double would change
    // its last digits.
    model.setData(model.index(0, 0), QVariant(qlonglong(108387226798598941)));
    model.setData(model.index(0, 1), QString(50'000, 'x'));
    CheckGrid grid;
    grid.setModel(&model);
    TDataSet& ds = *grid.dataSet();
    ASSERT_EQ(ds.Fields(0)->DataType(), ftLargeint);
    EXPECT_EQ(ds.Fields(0)->DisplayText(), "108387226798598941");
    EXPECT_EQ(ds.Fields(1)->AsString(), std::string(50'000, 'x'));
    ds.AppendRecord({std::int64_t(-108387226798598941), std::string(60'000, 'y')});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0)), QVariant(qlonglong(-108387226798598941)));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QString(60'000, 'y'));
    grid.ticksheet()->CopyToClipboard();
    // With no ticks, the copy is the current row, the appended one, under the model's own titles
    // "1" and "2".
    EXPECT_EQ(Clipboard()->AsText(), "1\t2\n-108387226798598941\t" + std::string(60'000, 'y') + "\n");
}

TEST(ModelDataSet, AModelThatRefusesADeletionKeepsItsRowsAndTheTicks)
{
    TSqlTrees sql;
    QSqlQueryModel* model = sql.Model(); // a query's rows cannot be removed
    CheckGrid grid;
    grid.setModel(model);
    grid.setRowChecked(0, true);
    grid.setRowChecked(3, true);
    try {
        grid.ticksheet()->SelectedRows()->Delete();
        FAIL() << "the deletion was not refused";
    } catch (const EDatabaseError& e) {
        // After the refusal, the model keeps all 6 rows and both ticks stay.
        EXPECT_STREQ(e.what(), "The model refused to remove row 3");
    }
    EXPECT_EQ(model->rowCount(), 6);
    EXPECT_EQ(grid.checkedRows(), (QList<int>{0, 3}));
}

TEST(ModelDataSet, ChangedValuesAreRepaintedAndAGoneModelClosesTheDataSet)
{
    auto model = TreeModel();
    CheckGrid grid;
    grid.resize(400, 300);
    grid.show();
    grid.setModel(model.get());
    grid.ticksheet()->Widget()->repaint();
    // copy() keeps the old image from changing with later paints.
    const QImage before = grid.ticksheet()->Buffer().copy();
    model->setData(model->index(0, 0), "Ashes");
    // Lets the repaint the change scheduled run.
    QApplication::processEvents();
    EXPECT_NE(grid.ticksheet()->Buffer(), before);
    EXPECT_EQ(grid.ticksheet()->CellText(0, 0), "Ashes");

    // Destroying the model takes it from the grid, closes the dataset, and leaves no cursor and no
    // ticks.
    model.reset();
    EXPECT_EQ(grid.model(), nullptr);
    EXPECT_FALSE(grid.dataSet()->Active());
    EXPECT_EQ(grid.currentRow(), -1);
    EXPECT_TRUE(grid.checkedRows().isEmpty());
}

TEST(ModelDataSet, AppendsThroughASortingAndAFilteringProxy)
{
    auto model = TreeModel();
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    proxy.sort(0, Qt::DescendingOrder);
    CheckGrid grid;
    grid.setModel(&proxy);
    grid.sortByColumn(1, Qt::AscendingOrder); // Ash to Fir
    TDataSet& ds = *grid.dataSet();
    const auto sourceNames = [&] {
        QStringList names;
        for (int r = 0; r < model->rowCount(); ++r)
            names.append(model->item(r, 0)->text());
        return names;
    };

    // Beech goes to the end of the source, row 6; the dataset shows it last until the next sort,
    // with Fir just before it.
    ds.AppendRecord({std::string("Beech"), 3.5});
    EXPECT_EQ(sourceNames(), (Trees + QStringList{"Beech"}));
    EXPECT_EQ(model->item(6, 1)->data(Qt::DisplayRole), QVariant(3.5));
    EXPECT_EQ(grid.currentRow(), 5) << "the proxy's row, between Birch and Ash";
    EXPECT_EQ(NameAt(grid, grid.currentRow()), "Beech");
    EXPECT_EQ(ds.RecordCount(), 7);
    EXPECT_EQ(ds.Fields(0)->AsString(), "Beech") << "shown last until the next sort";
    ds.Prior();
    EXPECT_EQ(ds.Fields(0)->AsString(), "Fir") << "the others keep their order";
    grid.sortByColumn(1, Qt::AscendingOrder);
    ds.First();
    EXPECT_EQ(ds.Fields(0)->AsString(), "Beech");

    // The filter shows A to D; a new row starts empty, which it hides.
    proxy.setFilterRegularExpression("^[A-D]");
    ASSERT_EQ(ds.RecordCount(), 5);
    ds.AppendRecord({std::string("Alder"), 1.0});
    EXPECT_EQ(sourceNames(), (Trees + QStringList{"Beech", "Alder"}));
    EXPECT_EQ(ds.RecordCount(), 6);
    EXPECT_EQ(ds.Fields(0)->AsString(), "Alder");
    try {
        // Yew fails ^[A-D], so the append throws, and the row added to the source is taken out
        // again.
        ds.AppendRecord({std::string("Yew"), 2.0});
        FAIL() << "a record the filter hides was added";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "The model refused to add a row: it does not show the new row");
    }
    EXPECT_EQ(sourceNames(), (Trees + QStringList{"Beech", "Alder"})) << "nothing left behind";
    EXPECT_EQ(ds.RecordCount(), 6);
}

TEST(ModelDataSet, AModelFilledAfterOpeningTypesItsFieldsByTheFirstRows)
{
    // The model has no rows when the grid opens it, so the field types come from the rows added
    // later; column 1 never gets a value and stays text.
    QStandardItemModel model(0, 2);
    CheckGrid grid;
    grid.setModel(&model);
    grid.sortByColumn(0, Qt::AscendingOrder);
    for (int n : {10, 100, 2, 9}) {
        model.appendRow({new QStandardItem, new QStandardItem});
        model.setData(model.index(model.rowCount() - 1, 0), n);
    }
    EXPECT_EQ(grid.dataSet()->Fields(0)->DataType(), ftInteger);
    EXPECT_EQ(grid.dataSet()->Fields(1)->DataType(), ftWideString) << "no values yet";
    // Sorting as integers gives 2, 9, 10, 100, where text order would give 10, 100, 2, 9.
    grid.sortByColumn(0, Qt::AscendingOrder);
    QList<int> shown;
    for (int i = 0; i < 4; ++i)
        shown.append(grid.ticksheet()->CellText(i, 0) == "" ? -1 : std::stoi(grid.ticksheet()->CellText(i, 0)));
    EXPECT_EQ(shown, (QList<int>{2, 9, 10, 100}));
}
