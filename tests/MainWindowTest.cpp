// The demo's main window, read from its description: start-up, the
// check-box gestures on the sample data, and the salary sum.
#include "MainWindowHarness.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

using namespace Vcl;

namespace {

using Unit1::TForm1;
using TGrid = Ticksheet::TDBGrid;
using G = TGesture<TGrid>;

std::vector<int> AllEmpNos(TMainWindow& M)
{
    std::vector<int> all;
    // Walks every record from First to Eof, collecting what M.Current() reports for each, then
    // rewinds so the cursor ends on the first record again.
    for (M.DataSet->First(); !M.DataSet->Eof(); M.DataSet->Next())
        all.push_back(M.Current());
    M.DataSet->First();
    return all;
}

G Box(int EmpNo, Qt::KeyboardModifiers M = {})
{
    // Column 0 is the tick column the header box sits above; Cell presses column 2, a data cell of
    // the same row.
    return PressRow<TGrid>(EmpNo, 0, Qt::LeftButton, M);
}
G Cell(int EmpNo)
{
    return PressRow<TGrid>(EmpNo, 2);
}
G HeaderClick(Qt::MouseButton B = Qt::LeftButton)
{
    return PressCell<TGrid>(0, 0, B);
}
G HeaderDouble()
{
    // Goes through the full press, release, double-click press, release sequence on the header
    // box.
    return {"header double", [](TGridView<TGrid>& V) { DoubleClick(V.W(), CellCenter(*V.Grid, 0, 0)); }};
}
G BoxDouble(int EmpNo)
{
    return DoubleRow<TGrid>(EmpNo, 0);
}
G DragToHeader(int EmpNo)
{
    // Presses a data cell, moves through cell (1,1) with the left button held, and releases over
    // the header box at (0,0).
    return {"drag to header", [=](TGridView<TGrid>& V) {
                Press(V.W(), V.At(EmpNo, 2));
                Move(V.W(), CellCenter(*V.Grid, 1, 1));
                Release(V.W(), CellCenter(*V.Grid, 0, 0));
            }};
}
G K(int Key, Qt::KeyboardModifiers M = {})
{
    return PressKey<TGrid>(Key, M);
}

// The EmpNo of each of the 42 sample records in dataset order; compared with the walk at start-up
// and used as the full selection.
const std::vector<int> All = {2,   4,   5,   8,   9,   11,  12,  14,  15,  20,  24,  28,  29,  34,
                              36,  37,  44,  45,  46,  52,  61,  65,  71,  72,  83,  85,  94,  105,
                              107, 109, 110, 113, 114, 118, 121, 127, 134, 136, 138, 141, 144, 145};

// Ticks and cursor to set up, gestures sent in order, then the expected ticks in ascending EmpNo,
// cursor and header state.
struct GestureCase {
    const char* Name;
    std::vector<int> SelectedBefore;
    int CurrentBefore;
    std::vector<G> Gestures;
    std::vector<int> SelectedAfter;
    int CurrentAfter;
    TBox HeaderAfter;
};

// Makes gtest show only the case name when a case fails.
void PrintTo(const GestureCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

} // namespace

TEST(MainWindow, StartsWithTheSampleInTheCheckBoxGrid)
{
    TMainWindow m;
    EXPECT_EQ(m.Window.Caption(), "Ticksheet Demo");
    EXPECT_EQ(m.Window.Widget()->windowTitle(), "Ticksheet Demo");
    EXPECT_NE(qobject_cast<Ticksheet::TTicksheet*>(m.Grid), nullptr);
    EXPECT_TRUE(m.Grid->MultiSelectCheckbox());
    // 42 is the size of All.
    EXPECT_EQ(m.DataSet->RecordCount(), 42);
    EXPECT_EQ(AllEmpNos(m), All);
    std::vector<std::string> columns;
    for (int i = 0; i < m.Grid->ColumnCount(); ++i)
        columns.push_back(m.Grid->ColumnField(i)->FieldName());
    EXPECT_EQ(columns, (std::vector<std::string>{"EmpNo", "LastName", "FirstName", "PhoneExt", "HireDate", "Salary"}));
    EXPECT_EQ(m.Grid->ColWidths(0), 24);
    EXPECT_EQ(m.Current(), 2);
    EXPECT_TRUE(m.Selected().empty());
    // With nothing ticked the header reads Unchecked; the cases expect Grayed for some rows ticked
    // and Checked for all of them.
    EXPECT_EQ(m.Header(), Unchecked);
    m.GoTo(72);
    EXPECT_EQ(m.DataSet->FieldByName("PhoneExt")->DisplayText(), "");
    m.GoTo(11);
    EXPECT_EQ(m.DataSet->FieldByName("Salary")->DisplayText(), "33292.9375");
    EXPECT_TRUE(m.ClickButton().empty()); // nothing selected: no box
}

TEST(MainWindow, CtrlTabLeavesTheGridAndCtrlShiftTabComesBack)
{
    TMainWindow m;
    m.Window.Widget()->activateWindow();
    // Focus-driven keys need an active window, so the test stops if activation never happens.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m.Window.Widget()));
    QWidget* button = m.Window.Button1->Widget();
    ASSERT_TRUE(m.Grid->Focused());
    Key(m.W(), Qt::Key_Tab); // a column to the right, still in the grid
    EXPECT_TRUE(m.Grid->Focused());
    EXPECT_EQ(m.Grid->Col(), 2);
    // Ctrl+Tab leaves the grid for the button, and the grid keeps column 2.
    Key(m.W(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(button->hasFocus());
    EXPECT_EQ(m.Grid->Col(), 2);
    // Sent to the button, which holds the focus at this point.
    Key(button, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m.Grid->Focused());
    // Space on the focused button sums, as a click does.
    m.Select({11}, 11);
    Key(m.W(), Qt::Key_Tab, Qt::ControlModifier);
    const auto boxes = AnswerBoxes([&] { Key(button, Qt::Key_Space); });
    ASSERT_EQ(boxes.size(), 1u);
    // 33292.9375 is record 11's salary, the one ticked row.
    EXPECT_EQ(boxes[0].Text, "Salary = 33292.9375");
}

TEST(MainWindow, CtrlCCopiesTheTickedRowsOrElseTheCurrentOne)
{
    TMainWindow m;
    // Presses Ctrl+C on the grid and reads the clipboard back; with no mime data it gives an empty
    // pair, so the checks fail instead of reading through null.
    const auto copied = [&] {
        Key(m.W(), Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data ? std::pair(data->text().toStdString(), data->html().toStdString())
                    : std::pair<std::string, std::string>();
    };
    // Ticks 5 and 2 with the cursor on 11: the copy lists the ticked rows in dataset order, 2
    // before 5, and leaves out the current row 11.
    m.Select({5, 2}, 11);
    const auto [text, html] = copied();
    EXPECT_EQ(text, "EmpNo\tLastName\tFirstName\tPhoneExt\tHireDate\tSalary\n"
                    "2\tAshby\tAlden\t250\t12/28/88\t40000\n5\tCallow\tCedric\t22\t2/6/89\t25000\n");
    EXPECT_NE(html.find("<tr><td>5</td><td>Callow</td><td>Cedric</td><td>22</td>"), std::string::npos) << html;
    EXPECT_EQ(m.Selected(), (std::vector<int>{2, 5})); // copying changes nothing
    EXPECT_EQ(m.Current(), 11);
    // With no ticks left, the copy falls back to the current row alone.
    m.Grid->SelectedRows()->Clear();
    EXPECT_EQ(copied().first, "EmpNo\tLastName\tFirstName\tPhoneExt\tHireDate\tSalary\n"
                              "11\tFairbank\tFlorian\t34\t1/17/90\t33292.9375\n");
}

TEST(MainWindow, EveryTitleFitsItsColumn)
{
    TMainWindow m;
    // repaint paints into the back buffer synchronously before it is read.
    m.Grid->Widget()->repaint();
    const QImage& image = m.Grid->Buffer();
    // Starts at 1 because column 0 is the tick column; grid column col shows field col - 1.
    for (int col = 1; col < m.Grid->ColCount(); ++col) {
        // The title reaches its painter a pixel in and is bevelled there: the
        // two pixels inside that bevel on the right are clear of text.
        const TRect r = m.Grid->CellRect(col, 0);
        ASSERT_FALSE(r.IsEmpty()) << col;
        // Two columns of pixels, Right - 4 and Right - 3, between a 2-pixel margin at the top and
        // the bottom; each must still be the button-face colour, so no title text reached them.
        for (int x = r.Right - 4; x < r.Right - 2; ++x)
            for (int y = r.Top + 2; y < r.Bottom - 2; ++y)
                ASSERT_EQ(image.pixel(x, y), ColorToQColor(clBtnFace).rgb())
                    << m.Grid->ColumnField(col - 1)->FieldName() << " at " << x << "," << y;
    }
}

TEST(MainWindow, GridFillsAllAboveTheButtonStripAtAnySize)
{
    TMainWindow m;
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{610, 465}, {800, 600}, {400, 300}}) {
        m.Window.SetBounds(192, 124, w, h);
        // The grid takes the client area above a 25-pixel strip, the panel fills the strip, and
        // the button, placed in the panel's coordinates, fills the panel from 0,0.
        const int cw = w - TForm::FrameWidth, ch = h - TForm::FrameHeight;
        EXPECT_EQ(m.Grid->Widget()->geometry(), QRect(0, 0, cw, ch - 25)) << w;
        EXPECT_EQ(m.Window.Panel1->Widget()->geometry(), QRect(0, ch - 25, cw, 25)) << w;
        EXPECT_EQ(m.Window.Button1->Widget()->geometry(), QRect(0, 0, cw, 25)) << w;
    }
    // The window manager's resize reaches the layout too.
    m.Window.Widget()->resize(700, 500);
    EXPECT_EQ(m.Grid->Widget()->geometry(), QRect(0, 0, 700, 475));
    EXPECT_EQ(m.Window.Button1->Widget()->geometry(), QRect(0, 0, 700, 25));
}

class MainWindowGestures : public testing::TestWithParam<GestureCase> {};

TEST_P(MainWindowGestures, LeaveTheExpectedSelectionCursorAndHeader)
{
    const GestureCase& c = GetParam();
    TMainWindow m;
    // Ticks and cursor are set before any gesture, then each gesture is sent in list order.
    m.Select(c.SelectedBefore, c.CurrentBefore);
    for (const G& g : c.Gestures)
        g.Send(m);
    EXPECT_EQ(m.Selected(), c.SelectedAfter);
    EXPECT_EQ(m.Current(), c.CurrentAfter);
    EXPECT_EQ(m.Header(), c.HeaderAfter);
}

// Each row reads name, ticks before, cursor before, gestures, ticks after, cursor after, header
// after. A header click with zero or one tick ticks all and moves to record 2; with two or more it
// keeps only the current row. Up from 5 lands on 4 and Down from 2 on 4, the neighbours in All,
// clearing every tick. A header double click from none ticks all, then leaves only the current
// row, 2.
INSTANTIATE_TEST_SUITE_P(
    Table, MainWindowGestures,
    testing::Values(
        GestureCase{"BoxPressAddsOnlyThatRow", {2, 5}, 2, {Box(8)}, {2, 5, 8}, 8, Grayed},
        GestureCase{"CtrlASelectsEveryRow", {11}, 45, {K(Qt::Key_A, Qt::ControlModifier)}, All, 2, Checked},
        GestureCase{"PlainAChangesNothing", {11}, 45, {K(Qt::Key_A)}, {11}, 45, Unchecked},
        GestureCase{"BoxPressRemovesOnlyThatRow", {2, 5, 8}, 2, {Box(5)}, {2, 8}, 5, Grayed},
        GestureCase{"BoxPressWithShiftStillToggles", {2, 5}, 2, {Box(5, Qt::ShiftModifier)}, {2}, 5, Unchecked},
        GestureCase{"CellPressLeavesThatRowAlone", {2, 5}, 2, {Cell(11)}, {11}, 11, Unchecked},
        GestureCase{"HeaderWithNoneSelectsAll", {}, 11, {HeaderClick()}, All, 2, Checked},
        GestureCase{"HeaderWithOneSelectsAll", {5}, 5, {HeaderClick()}, All, 2, Checked},
        GestureCase{"HeaderWithTwoKeepsTheCurrent", {2, 5}, 5, {HeaderClick()}, {5}, 5, Unchecked},
        GestureCase{
            "HeaderWithAllKeepsTheCurrent", {}, 9, {HeaderClick(), Box(9), Box(9), HeaderClick()}, {9}, 9, Unchecked},
        GestureCase{"DoubleClickOnABoxTogglesOnce", {}, 2, {BoxDouble(5)}, {5}, 5, Unchecked},
        GestureCase{"DoubleClickOnTheHeaderTogglesTwice", {}, 8, {HeaderDouble()}, {2}, 2, Unchecked},
        GestureCase{"RightReleaseOverTheHeaderToggles", {}, 8, {HeaderClick(Qt::RightButton)}, All, 2, Checked},
        GestureCase{"DragEndingOverTheHeaderToggles", {}, 2, {DragToHeader(11)}, All, 2, Checked},
        GestureCase{"UpClearsEverything", {2, 5}, 5, {K(Qt::Key_Up)}, {}, 4, Unchecked},
        GestureCase{"DownClearsEverything", {}, 2, {HeaderClick(), K(Qt::Key_Down)}, {}, 4, Unchecked},
        GestureCase{"SpaceTogglesTheCurrentRow", {2}, 5, {K(Qt::Key_Space)}, {2, 5}, 5, Grayed},
        GestureCase{"SpaceTwiceLeavesItAsItWas", {2}, 5, {K(Qt::Key_Space), K(Qt::Key_Space)}, {2}, 5, Unchecked},
        GestureCase{"SpaceDoesNotEndARange",
                    {},
                    2,
                    {Cell(2), K(Qt::Key_Down, Qt::ShiftModifier), K(Qt::Key_Space), K(Qt::Key_Down, Qt::ShiftModifier)},
                    {2, 5},
                    5,
                    Grayed},
        GestureCase{"RangeOutlivesTheHeaderToggle",
                    {},
                    2,
                    {Cell(2), K(Qt::Key_Down, Qt::ShiftModifier), K(Qt::Key_Down, Qt::ShiftModifier), HeaderClick(),
                     K(Qt::Key_Up, Qt::ShiftModifier)},
                    {},
                    4,
                    Unchecked}),
    [](const testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.Name); });

struct SumCase {
    const char* Name;
    std::vector<int> Selected;
    int CurrentBefore;
    // A null Text means no box is expected.
    const char* Text; // nullptr: no box
    int CurrentAfter;
};

void PrintTo(const SumCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class SalarySum : public testing::TestWithParam<SumCase> {};

TEST_P(SalarySum, ShowsTheTotalAndLeavesTheCursorOnTheLastSelected)
{
    const SumCase& c = GetParam();
    TMainWindow m;
    // The box's title is then checked against this application title.
    Application->SetTitle("Ticksheet");
    m.Select(c.Selected, c.CurrentBefore);
    // The second click shows that the first walk left the ticks, the cursor and the enabled
    // controls as the sum needs them.
    for (int click = 0; click < 2; ++click) { // twice: the same text both times
        const auto boxes = m.ClickButton();
        if (!c.Text) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].Text.toStdString(), c.Text);
            EXPECT_EQ(boxes[0].Title.toStdString(), "Ticksheet");
        }
        EXPECT_EQ(m.Current(), c.CurrentAfter);
        EXPECT_EQ(m.Selected(), c.Selected);
        // The walk must end with the dataset's controls enabled again.
        EXPECT_FALSE(m.DataSet->ControlsDisabled());
    }
}

// The sum adds the Salary of each ticked record, and the cursor ends on the last ticked record in
// dataset order, whatever it started on: {4, 110} ends on 110 from either start, All on 145.
// Record 2 earns 40000, so {2, 4} at 95500 gives record 4 55500.
INSTANTIATE_TEST_SUITE_P(Cases, SalarySum,
                         testing::Values(SumCase{"NothingSelected", {}, 11, nullptr, 11},
                                         SumCase{"TwoAndFour", {2, 4}, 2, "Salary = 95500", 4},
                                         SumCase{"ElevenAndFortyFive", {11, 45}, 2, "Salary = 66585.8775", 45},
                                         SumCase{"All", All, 2, "Salary = 1386202.2925", 145},
                                         SumCase{"FourAndOneTenFromFour", {4, 110}, 4, "Salary = 81189", 110},
                                         SumCase{"FourAndOneTenFromOneTen", {4, 110}, 110, "Salary = 81189", 110}),
                         [](const testing::TestParamInfo<SumCase>& info) { return std::string(info.param.Name); });

TEST(SalarySum, FollowsTheLocaleDecimalSeparator)
{
    TMainWindow m;
    // A header click with nothing ticked ticks every record.
    Click(m.W(), CellCenter(*m.Grid, 0, 0)); // every record through the header box
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto boxes = m.ClickButton();
    // The default locale is put back before the assertions, so a failing check does not leave the
    // German locale to later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Salary = 1386202,2925");
}

TEST(SalarySum, AFailedWalkReenablesTheControlsAndShowsTheError)
{
    // The window's own parts, with a dataset that fails on its k-th GotoBookmark.
    for (int k = 1; k <= 3; ++k) {
        TForm1 window(nullptr);
        window.SetBounds(0, 0, 616, 438);
        auto* faulty = new TFaultyDataSet(&window);
        faulty->SetName("ClientDataSet1");
        faulty->SetData(GeneratedEmployees(5));
        faulty->Open();
        auto* source = new TDataSource(&window);
        source->SetDataSet(faulty);
        auto* grid = new TGrid(&window);
        grid->SetParent(&window);
        grid->SetOptions(DemoOptions);
        grid->SetDataSource(source);
        grid->SetBounds(0, 0, 600, 370);
        auto* button = new TButton(&window);
        button->SetParent(&window);
        button->SetBounds(0, 375, 600, 25);
        // The button's click goes to the form's Button1Click handler, which finds the grid,
        // dataset and button through the members set below.
        button->SetOnClick([&window](TObject* Sender) { window.Button1Click(Sender); });
        window.DBGrid1 = grid;
        window.ClientDataSet1 = faulty;
        window.Button1 = button;
        window.Show();

        TGridView<TGrid> view{&window, faulty, grid};
        view.Select({1, 3, 4}, 1);
        // Armed only around the click; disarming afterwards lets the follow-up press succeed.
        faulty->Arm(TFaultyDataSet::fGotoBookmark, k);
        const auto boxes = AnswerBoxes([&] { Click(button->Widget(), button->Widget()->rect().center()); });
        faulty->Arm(TFaultyDataSet::fNone, 0);
        ASSERT_EQ(boxes.size(), 1u) << k;
        // The one box shows the fault's message in place of a sum.
        EXPECT_EQ(boxes[0].Text.toStdString(), "Injected fault on call " + std::to_string(k) + ".") << k;
        EXPECT_FALSE(faulty->ControlsDisabled()) << k;
        EXPECT_EQ(view.Selected(), (std::vector<int>{1, 3, 4})) << k;
        EXPECT_EQ(faulty->RecordCount(), 5) << k;
        // The next press still works.
        Click(grid->Widget(), view.At(5, 0));
        EXPECT_EQ(view.Selected(), (std::vector<int>{1, 3, 4, 5})) << k;
    }
}
