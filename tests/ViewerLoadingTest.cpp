// A large CSV file in the viewer's window by real input: its first rows at
// once, the rest coming while the rows read are scrolled and ticked, and a
// load stopped with the rows read kept, each as the file holds it. Run
// also under a real X server (tools/loading_tests.sh).
#include "CheckGrid.h"
#include "CsvLoader.h"
#include "GuiHelpers.h"
#include "Ticksheet.h"
#include "ViewerWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Vcl;
using testing::HasSubstr;
using testing::Not;
using Ticksheet::ViewerWindow;

namespace {

constexpr int BigRows = 2'000'000;

// The file's line of the record at Row, from 0.
std::string Line(int Row)
{
    const int cents = Row % 100'000;
    return std::to_string(Row + 1) + ",name " + std::to_string(Row % 977) + "," + std::to_string(cents / 100) + "." +
           std::to_string(100 + cents % 100).substr(1);
}

QString Count(qint64 Rows)
{
    return QLocale(QLocale::English).toString(Rows);
}

class ViewerLoading : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        std::string text = "Id,Name,Amount\n";
        text.reserve(std::size_t(BigRows) * 30);
        for (int i = 0; i < BigRows; ++i)
            text += Line(i) + "\n";
        Write("big.csv", text);
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    static QString Write(const QString& Name, const std::string& Text)
    {
        QFile file(QDir(Dir->path()).filePath(Name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text.data(), qint64(Text.size()));
        return file.fileName();
    }
    static QString Big() { return QDir(Dir->path()).filePath("big.csv"); }

    void SetUp() override
    {
        Window.resize(800, 500);
        Window.show();
        Window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }
    Ticksheet::TTicksheet& Grid() const { return *Window.grid()->ticksheet(); }
    QWidget* GridWidget() const { return Grid().Widget(); }
    TDataSet& Data() const { return *Grid().DataSource()->DataSet(); }
    // The grid's vertical scroll bar: its value is the first record shown.
    QScrollBar* Bar() const
    {
        for (QScrollBar* bar : GridWidget()->findChildren<QScrollBar*>())
            if (bar->orientation() == Qt::Vertical)
                return bar;
        return nullptr;
    }
    void TickBox(int Row) { Click(GridWidget(), CellCenter(Grid(), 0, Row)); }
    // Lets the window take the rows read until Done, for at most two minutes.
    bool Until(const std::function<bool()>& Done) { return QTest::qWaitFor(Done, 120'000); }
    // Each record shown, as the file's line.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> lines;
        TDataSet& ds = Data();
        const TDisableControlsGuard quiet(ds);
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::string line;
            for (int f = 0; f < ds.FieldCount(); ++f) {
                const auto source = ds.SourceText(f);
                line += (f ? "," : "") + (source ? std::string(*source) : ds.Fields(f)->AsString());
            }
            lines.push_back(line);
        }
        return lines;
    }

    static QTemporaryDir* Dir;
    ViewerWindow Window;
};

QTemporaryDir* ViewerLoading::Dir = nullptr;

} // namespace

TEST_F(ViewerLoading, TheFirstRowsScrollAndTickWhileTheRestComes)
{
    Window.openFile(Big());
    ASSERT_TRUE(Window.isLoading());
    const int first = Data().RecordCount();
    EXPECT_GT(first, 100);
    EXPECT_LT(first, BigRows);
    EXPECT_THAT(Window.statusText().toStdString(), HasSubstr((Count(first) + " of about ").toStdString()));
    // A tick and two pages down among the rows read.
    TickBox(3);
    Key(GridWidget(), Qt::Key_PageDown);
    Key(GridWidget(), Qt::Key_PageDown);
    const int row = Grid().Row(), top = Bar()->value(), bottom = Bar()->maximum();
    EXPECT_GT(top, 0);
    EXPECT_EQ(Window.grid()->checkedRows(), QList<int>{2});

    // Rows come; the tick, the cursor and the scroll stay.
    ASSERT_TRUE(Until([&] { return Data().RecordCount() > first; }));
    ASSERT_TRUE(Window.isLoading());
    EXPECT_EQ(Window.grid()->checkedRows(), QList<int>{2});
    EXPECT_EQ(Grid().Row(), row);
    EXPECT_EQ(Bar()->value(), top);
    EXPECT_GT(Bar()->maximum(), bottom);
    EXPECT_THAT(Window.statusText().toStdString(),
                HasSubstr((Count(Data().RecordCount()) + " of about ").toStdString()));

    // Select-all ticks the rows read and those still to come.
    Key(GridWidget(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Window.grid()->checkedCount(), Data().RecordCount());
    if (Window.isLoading()) {
        EXPECT_THAT(Window.statusText().toStdString(), HasSubstr("ticked (loading)"));
    }
    ASSERT_TRUE(Until([&] { return !Window.isLoading(); }));
    EXPECT_EQ(Data().RecordCount(), BigRows);
    EXPECT_EQ(Window.grid()->checkedCount(), BigRows);
    EXPECT_FALSE(Window.loader()->partial());
    EXPECT_THAT(Window.statusText().toStdString(), Not(HasSubstr("loading")));
    EXPECT_THAT(Window.statusText().toStdString(), Not(HasSubstr("rows read")));
}

TEST_F(ViewerLoading, EscapeStopsTheLoadAndKeepsEachRowReadAsTheFileHoldsIt)
{
    Window.openFile(Big());
    const int first = Data().RecordCount();
    // Escape as the first rows after the first screen come, while more are to come.
    bool pressed = false;
    QObject::connect(Window.loader(), &Ticksheet::CsvLoader::progressed, [&] {
        if (pressed)
            return;
        pressed = true;
        EXPECT_TRUE(Window.isLoading());
        Key(GridWidget(), Qt::Key_Escape);
        EXPECT_FALSE(Window.isLoading());
    });
    ASSERT_TRUE(Until([&] { return !Window.isLoading(); }));
    ASSERT_TRUE(pressed);
    EXPECT_GT(Data().RecordCount(), first);
    ASSERT_TRUE(Window.loader()->partial());
    const int kept = Data().RecordCount();
    EXPECT_LT(kept, BigRows);
    EXPECT_THAT(Window.statusText().toStdString(),
                HasSubstr(("Stopped after " + Count(kept) + " rows; the rest of the file is not shown").toStdString()));
    // Nothing more comes, and each row shown is the file's.
    QTest::qWait(300);
    ASSERT_EQ(Data().RecordCount(), kept);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), std::size_t(kept));
    for (int i = 0; i < kept; ++i)
        ASSERT_EQ(shown[std::size_t(i)], Line(i)) << "row " << i;
    // The rows read are not saved over the whole file.
    const qint64 size = QFileInfo(Big()).size();
    EXPECT_THROW(Window.saveFile(), EDatabaseError);
    EXPECT_EQ(QFileInfo(Big()).size(), size);
}

TEST_F(ViewerLoading, ALateTextInANumberColumnKeepsTicksCursorAndEachValue)
{
    // 3 MB: the first rows are numbers, a late one is a text.
    std::string text = "Id,Name,Amount\n";
    const int rows = 100'000, late = 90'000;
    for (int i = 0; i < rows; ++i)
        text += (i == late ? std::to_string(i + 1) + ",name,about 5" : Line(i)) + "\n";
    const QString path = Write("late.csv", text);
    Window.openFile(path);
    ASSERT_TRUE(Window.isLoading());
    EXPECT_EQ(Data().FieldByName("Amount")->DataType(), ftFMTBcd);
    TickBox(2);
    TickBox(5);
    Key(GridWidget(), Qt::Key_PageDown);
    Key(GridWidget(), Qt::Key_PageDown);
    const int row = Grid().Row(), top = Bar()->value();
    ASSERT_TRUE(Until([&] { return !Window.isLoading(); }));
    EXPECT_EQ(Data().FieldByName("Amount")->DataType(), ftWideString);
    EXPECT_EQ(Window.grid()->checkedRows(), (QList<int>{1, 4}));
    EXPECT_EQ(Grid().Row(), row);
    EXPECT_EQ(Bar()->value(), top);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), std::size_t(rows));
    for (int i = 0; i < rows; ++i) {
        if (i != late) {
            ASSERT_EQ(shown[std::size_t(i)], Line(i)) << "row " << i;
        }
    }
    EXPECT_EQ(shown[std::size_t(late)], std::to_string(late + 1) + ",name,about 5");
}

TEST_F(ViewerLoading, AFaultFarIntoTheFileIsToldAndTheRowsBeforeItStay)
{
    std::string text = "Id,Name,Amount\n";
    const int rows = 100'000, bad = 95'000;
    for (int i = 0; i < rows; ++i)
        text += (i == bad ? std::to_string(i + 1) + ",na\"me,1.00" : Line(i)) + "\n";
    Window.openFile(Write("fault.csv", text));
    ASSERT_TRUE(Window.isLoading());
    ASSERT_TRUE(Until([&] { return !Window.isLoading(); }));
    ASSERT_TRUE(Window.loader()->partial());
    const int kept = Data().RecordCount();
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, bad);
    const QString told = "Stopped after " + Count(kept) +
                         " rows: Line 95002, column 2: a quote is out of place; the rest of the file is not shown";
    EXPECT_THAT(Window.statusText().toStdString(), HasSubstr(told.toStdString()));
    auto* box = Window.findChild<QMessageBox*>("loadFault");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_THAT(box->text().toStdString(), HasSubstr(told.toStdString()));
    box->close();
    const std::vector<std::string> shown = Shown();
    for (int i = 0; i < kept; ++i)
        ASSERT_EQ(shown[std::size_t(i)], Line(i)) << "row " << i;
}
