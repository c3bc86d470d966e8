// Long work in the viewer's window: a filter, a sort and an export of a big
// table in memory done on other threads, with their progress and Cancel
// in the status bar, and the same result as the work done at once.
#include "CheckGrid.h"
#include "GuiHelpers.h"
#include "LongWork.h"
#include "Ticksheet.h"
#include "ViewerWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

using namespace Vcl;
using Ticksheet::LongWork;
using Ticksheet::ViewerWindow;

namespace {

const char* const Cities[] = {"Bath", "Berlin", "Bern", "Bergen", "Cairo", "Dublin"};

// Id, Name, City and Amount; Rows rows in a file of Dir's.
QString WriteTable(const QTemporaryDir& Dir, int Rows)
{
    const QString path = QDir(Dir.path()).filePath("big.csv");
    QFile csv(path);
    if (!csv.open(QIODevice::WriteOnly))
        return {};
    std::string text = "Id,Name,City,Amount\n";
    for (int r = 1; r <= Rows; ++r)
        text += std::to_string(r) + ",N" + std::to_string(std::int64_t(r) * 7919 % Rows) + ',' + Cities[r % 6] + ',' +
                std::to_string(r % 977) + ".5\n";
    csv.write(text.data(), qint64(text.size()));
    return path;
}

// Counts what the grid's dataset tells its controls.
class TEventCount : public TDataLink {
public:
    int Changed = 0, Scrolled = 0;

protected:
    void DataSetChanged() override { ++Changed; }
    void DataSetScrolled() override { ++Scrolled; }
};

// Runs the event loop until Done says so, for at most ten seconds.
bool WaitFor(const std::function<bool()>& Done)
{
    return QTest::qWaitFor(Done, 10'000);
}

class LongWorkTest : public testing::Test {
protected:
    static constexpr int Rows = 3 * LongWork::InBackground;
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Path = WriteTable(Dir, Rows);
        Window.resize(800, 500);
        Window.show();
        Window.openFile(Path);
        Window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        // A file this big is read in the background; the work here is on the whole table.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Window.isLoading(); }, 60'000));
        ASSERT_EQ(Grid().AccessibleRecordCount(), Rows);
    }
    Ticksheet::TTicksheet& Grid() const { return *Window.grid()->ticksheet(); }
    LongWork& Work() const { return *Window.longWork(); }
    // The first rows' cells of Column, as shown.
    std::vector<std::string> FirstCells(int Column, int Count = 50) const
    {
        std::vector<std::string> cells;
        for (int r = 0; r < std::min(Count, Grid().AccessibleRecordCount()); ++r)
            cells.push_back(Grid().CellText(r, Column));
        return cells;
    }

    QTemporaryDir Dir;
    QString Path;
    ViewerWindow Window;
};

TEST_F(LongWorkTest, TypingAgainCancelsTheFilterRunningAndShowsTheNewOne)
{
    std::vector<std::string> applied; // the grid's filter text each time a task ends
    QObject::connect(&Work(), &LongWork::ended, [&] { applied.push_back(Grid().FilterText()); });
    QLineEdit* field = Window.filterField();
    field->setFocus();
    QTest::keyClicks(field, "Ber");
    ASSERT_TRUE(WaitFor([&] { return Work().running(); }));
    // Typed while "Ber" is still being looked for.
    QTest::keyClicks(field, "li");
    ASSERT_TRUE(WaitFor([&] { return Grid().FilterText() == "Berli" && !Work().running(); }));
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(std::count(applied.begin(), applied.end(), "Ber"), 0) << "the first filter was shown";
    const int shown = Grid().AccessibleRecordCount();
    EXPECT_EQ(shown, Rows / 6); // every sixth row is in Berlin
    for (int r = 0; r < shown; r += shown / 10)
        EXPECT_EQ(Grid().CellText(r, 2), "Berlin") << r;
}

TEST_F(LongWorkTest, AFilterFoundOnOtherThreadsLeavesWhatTheFilterAtOnceLeaves)
{
    // Some ticks and a current row, among the rows the filter keeps and
    // those it leaves out.
    TBookmarkList& ticked = *Grid().SelectedRows();
    TDataSet& ds = *Grid().DataLink()->DataSet();
    for (const int r : {1, 2, 7, 4000, Rows - 5}) {
        ds.MoveBy(r - ds.RecNo() + 1);
        ticked.SetCurrentRowSelected(true);
    }
    ds.MoveBy(4002 - ds.RecNo() + 1); // a row in Berlin, kept by "Ber"
    TEventCount events;
    events.SetDataSource(Grid().DataSource());
    struct TState {
        std::vector<std::string> Rows;
        int Current, Ticked, Changed, Scrolled;
        std::uint64_t Deleted;
    };
    const auto state = [&] {
        return TState{FirstCells(2, 200), Grid().CurrentCell().Y, ticked.Count(),
                      events.Changed,     events.Scrolled,        ds.DeleteGeneration()};
    };
    const auto pass = Grid().PrepareFilter("Ber");
    ASSERT_TRUE(pass);
    std::vector<char> answers(std::size_t(pass->Count()));
    pass->Answer(0, pass->Count() / 3, answers.data());
    pass->Answer(pass->Count() / 3, pass->Count(), answers.data());
    const std::uint64_t before = ds.DeleteGeneration();
    Grid().SetFilterText("Ber", TDataSet::FilterAnswers(std::move(answers)));
    const TState found = state();
    Grid().SetFilterText("");
    // The same ticks and current row again, then the filter at once.
    ticked.Clear();
    for (const int r : {1, 2, 7, 4000, Rows - 5}) {
        ds.MoveBy(r - ds.RecNo() + 1);
        ticked.SetCurrentRowSelected(true);
    }
    ds.MoveBy(4002 - ds.RecNo() + 1);
    events.Changed = events.Scrolled = 0;
    const std::uint64_t again = ds.DeleteGeneration();
    Grid().SetFilterText("Ber");
    const TState direct = state();
    EXPECT_EQ(found.Rows, direct.Rows);
    EXPECT_EQ(found.Current, direct.Current);
    EXPECT_EQ(found.Ticked, direct.Ticked);
    EXPECT_EQ(found.Ticked, 4); // of Ids 2, 3, 8, 4001 and Rows - 4 that in Dublin goes
    EXPECT_EQ(found.Changed, direct.Changed);
    EXPECT_EQ(found.Scrolled, direct.Scrolled);
    EXPECT_EQ(found.Deleted - before, direct.Deleted - again);
}

TEST_F(LongWorkTest, ASortCancelledLeavesTheViewAndOneDoneSortsAsAtOnce)
{
    const std::vector<std::string> before = FirstCells(1);
    const TGridCoord current = Grid().CurrentCell();
    // A click on the Name title.
    Click(Grid().Widget(), CellCenter(Grid(), 2, 0));
    ASSERT_TRUE(Work().running());
    EXPECT_EQ(Work().what(), "Sorting");
    Work().cancelButton()->click();
    EXPECT_FALSE(Work().running());
    EXPECT_EQ(FirstCells(1), before);
    EXPECT_EQ(Grid().ColumnSort(1), 0);
    EXPECT_EQ(Grid().CurrentCell().Y, current.Y);
    EXPECT_TRUE(Window.statusBar()->currentMessage().contains("Sorting cancelled"))
        << Window.statusBar()->currentMessage().toStdString();

    Click(Grid().Widget(), CellCenter(Grid(), 2, 0));
    ASSERT_TRUE(WaitFor([&] { return Grid().ColumnSort(1) == 1 && !Work().running(); }));
    const std::vector<std::string> sorted = FirstCells(1, 200);
    TDataSet& ds = *Grid().DataLink()->DataSet();
    ds.SetSort(-1);
    ds.SetSort(1); // at once, on this thread
    EXPECT_EQ(sorted, FirstCells(1, 200));
}

TEST_F(LongWorkTest, AnExportCancelledLeavesTheFileAsItWasAndNoOther)
{
    Window.grid()->checkAll();
    const QString target = QDir(Dir.path()).filePath("ticked.csv");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();
    const QStringList files = QDir(Dir.path()).entryList(QDir::Files);
    Window.exportTicked(target);
    ASSERT_TRUE(Work().running());
    Work().cancel();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old\n");
    old.close();
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), files);

    // Not cancelled, every ticked row is written.
    Window.exportTicked(target);
    ASSERT_TRUE(WaitFor([&] { return !Work().running(); }));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = old.readAll().split('\n');
    ASSERT_EQ(lines.size(), Rows + 2); // the titles, the rows and the end's empty piece
    EXPECT_EQ(lines[1].trimmed(), "1,N7919,Berlin,1.5");
}

// Work that takes long shows its progress after half a second, and Escape
// in the table cancels it, unticking nothing.
TEST_F(LongWorkTest, ProgressShowsAndEscapeCancels)
{
    Window.grid()->checkAll();
    std::atomic<bool> halfway{false};
    bool finished = false;
    Work().start(
        "Counting", 100, 1,
        [&](LongWork::TTask& Task) {
            Task.Done = 50;
            halfway = true;
            while (!Task.Cancel)
                QThread::msleep(1);
        },
        [&] { finished = true; }, [](std::exception_ptr) {});
    ASSERT_TRUE(WaitFor([&] { return Work().bar()->isVisible(); }));
    EXPECT_TRUE(halfway);
    EXPECT_EQ(Work().bar()->value(), 500);
    EXPECT_TRUE(Work().cancelButton()->isVisible());
    EXPECT_TRUE(Grid().ReadOnly()); // no edit changes the table the threads read
    QTest::keyClick(Grid().Widget(), Qt::Key_Escape);
    EXPECT_FALSE(Work().running());
    EXPECT_FALSE(finished);
    EXPECT_FALSE(Work().bar()->isVisible());
    // Read-only until the thread has seen the cancel.
    EXPECT_TRUE(WaitFor([&] { return !Grid().ReadOnly(); }));
    EXPECT_EQ(Window.grid()->checkedCount(), Rows);
    EXPECT_TRUE(Window.statusBar()->currentMessage().startsWith("Counting cancelled"));
}

} // namespace
