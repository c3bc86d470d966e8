// The base data grid: hit testing, gestures, deletion, column sizing and
// moving, and what it paints.
#include "DataPacket.h"
#include "GridHarness.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionComplex>

using namespace Vcl;

namespace {

using H = TGridHarness<TDBGrid>;
using G = TGesture<TDBGrid>;

// One row of the gesture table: the records ticked by program and the current record before any
// input, the gestures sent in order, and the EmpNos expected afterwards. SelectedAfter is compared
// with the selected records in the order the grid's bookmark list holds them, and CurrentAfter
// with the record under the dataset cursor.
struct GestureCase {
    const char* Name;
    std::vector<int> SelectedBefore;
    int CurrentBefore;
    std::vector<G> Gestures;
    std::vector<int> SelectedAfter;
    int CurrentAfter;
};

// GoogleTest calls this to print a parameter in test output and failure messages, so a case is
// shown by its Name rather than as raw bytes.
void PrintTo(const GestureCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// Short names for the modifiers that the table passes to PressRow and PressKey.
const auto Ctrl = Qt::ControlModifier;
const auto Shift = Qt::ShiftModifier;

} // namespace

class BaseGridGestures : public testing::TestWithParam<GestureCase> {};

// Each case gets a fresh harness and form, so no selection, range anchor or scroll position
// carries over from the case before it.
TEST_P(BaseGridGestures, LeaveTheExpectedSelectionAndCursor)
{
    const GestureCase& c = GetParam();
    // Thirty records with VisibleRows set to 5 size the grid to exactly five data rows. Several
    // expectations depend on that window: PageDown from record 1 lands on 6, and Ctrl+Down lands
    // on 5, the bottom row.
    H h(GeneratedEmployees(30), DemoOptions, 5);
    // Guards the sizing arithmetic in the harness: if the grid buffered any other number of rows,
    // the page and Ctrl cases would check the wrong positions.
    ASSERT_EQ(h.Grid->DataLink()->BufferCount(), 5);
    // Select moves to each listed record with GoTo and ticks it, then moves to CurrentBefore. The
    // starting state therefore comes from program calls and not from input, and no Shift range is
    // open when the gestures begin.
    h.Select(c.SelectedBefore, c.CurrentBefore);
    // Gestures run in table order against the same view. Most of them send real mouse or key
    // events to the grid widget, while Reopen, OnlyCurrentByProgram and the inline step change the
    // dataset or the list directly.
    for (const G& g : c.Gestures)
        g.Send(h);
    EXPECT_EQ(h.Selected(), c.SelectedAfter);
    EXPECT_EQ(h.Current(), c.CurrentAfter);
}

// Each case's Name becomes its test name through the last argument, so every Name must be a valid
// GoogleTest identifier and unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Table, BaseGridGestures,
    testing::Values(
        GestureCase{"PressSelectsThatRowAlone", {1, 3}, 1, {PressRow<TDBGrid>(4)}, {4}, 4},
        GestureCase{"CtrlPressAddsARow", {1}, 1, {PressRow<TDBGrid>(3, 2, Qt::LeftButton, Ctrl)}, {1, 3}, 3},
        GestureCase{"CtrlPressRemovesARow", {1, 3}, 1, {PressRow<TDBGrid>(3, 1, Qt::LeftButton, Ctrl)}, {1}, 3},
        GestureCase{"ShiftPressIsAPlainPress", {1, 2}, 1, {PressRow<TDBGrid>(4, 1, Qt::LeftButton, Shift)}, {4}, 4},
        GestureCase{"RightPressOnlyMoves", {1, 2}, 1, {PressRow<TDBGrid>(4, 1, Qt::RightButton)}, {1, 2}, 4},
        GestureCase{"MiddlePressOnlyMoves", {1, 2}, 1, {PressRow<TDBGrid>(5, 3, Qt::MiddleButton)}, {1, 2}, 5},
        GestureCase{"IndicatorPressIsARowPress", {1, 2}, 1, {PressRow<TDBGrid>(4, 0)}, {4}, 4},
        GestureCase{"DoubleClickSelectsOnce", {1}, 1, {DoubleRow<TDBGrid>(3)}, {3}, 3},
        GestureCase{
            "TitlePressChangesNothing", {1, 2}, 2, {PressCell<TDBGrid>(2, 0), PressCell<TDBGrid>(0, 0)}, {1, 2}, 2},
        GestureCase{"DownClearsAndMoves", {1, 2}, 2, {PressKey<TDBGrid>(Qt::Key_Down)}, {}, 3},
        GestureCase{"UpClearsAndMoves", {1, 2}, 2, {PressKey<TDBGrid>(Qt::Key_Up)}, {}, 1},
        GestureCase{
            "ShiftDownSelectsARange",
            {},
            1,
            {PressRow<TDBGrid>(1), PressKey<TDBGrid>(Qt::Key_Down, Shift), PressKey<TDBGrid>(Qt::Key_Down, Shift)},
            {1, 2, 3},
            3},
        GestureCase{"ShiftUpTowardTheAnchorUnselects",
                    {},
                    1,
                    {PressRow<TDBGrid>(2), PressKey<TDBGrid>(Qt::Key_Down, Shift),
                     PressKey<TDBGrid>(Qt::Key_Down, Shift), PressKey<TDBGrid>(Qt::Key_Up, Shift)},
                    {2, 3},
                    3},
        GestureCase{"RangeCrossesItsAnchor",
                    {},
                    1,
                    {PressRow<TDBGrid>(3), PressKey<TDBGrid>(Qt::Key_Down, Shift), PressKey<TDBGrid>(Qt::Key_Up, Shift),
                     PressKey<TDBGrid>(Qt::Key_Up, Shift)},
                    {2, 3},
                    2},
        GestureCase{"RangeOutlivesAClearByProgram",
                    {},
                    1,
                    {PressRow<TDBGrid>(1), PressKey<TDBGrid>(Qt::Key_Down, Shift),
                     PressKey<TDBGrid>(Qt::Key_Down, Shift), OnlyCurrentByProgram<TDBGrid>(),
                     PressKey<TDBGrid>(Qt::Key_Up, Shift)},
                    {},
                    2},
        GestureCase{"RangeOutlivesARightPress",
                    {},
                    1,
                    {PressRow<TDBGrid>(1), PressKey<TDBGrid>(Qt::Key_Down, Shift),
                     PressRow<TDBGrid>(4, 1, Qt::RightButton), PressKey<TDBGrid>(Qt::Key_Down, Shift)},
                    {1, 2, 5},
                    5},
        GestureCase{"DownEndsTheRange",
                    {},
                    1,
                    {PressRow<TDBGrid>(1), PressKey<TDBGrid>(Qt::Key_Down, Shift), PressKey<TDBGrid>(Qt::Key_Down),
                     PressKey<TDBGrid>(Qt::Key_Down, Shift)},
                    {3, 4},
                    4},
        GestureCase{"PageDownClearsAndMovesAPage", {1}, 1, {PressKey<TDBGrid>(Qt::Key_PageDown)}, {}, 6},
        GestureCase{"PageUpClearsAndMovesAPage",
                    {},
                    1,
                    {PressKey<TDBGrid>(Qt::Key_PageDown), PressRow<TDBGrid>(6), PressKey<TDBGrid>(Qt::Key_PageUp)},
                    {},
                    1},
        GestureCase{"CtrlDownGoesToTheBottomRow", {1}, 1, {PressKey<TDBGrid>(Qt::Key_Down, Ctrl)}, {}, 5},
        GestureCase{"CtrlPageDownGoesToTheBottomRow", {1}, 2, {PressKey<TDBGrid>(Qt::Key_PageDown, Ctrl)}, {}, 5},
        GestureCase{"CtrlUpGoesToTheTopRow", {1}, 4, {PressKey<TDBGrid>(Qt::Key_Up, Ctrl)}, {}, 1},
        GestureCase{"CtrlEndGoesToTheLast", {1}, 1, {PressKey<TDBGrid>(Qt::Key_End, Ctrl)}, {}, 30},
        GestureCase{
            "CtrlHomeGoesToTheFirst",
            {1},
            1,
            {PressKey<TDBGrid>(Qt::Key_End, Ctrl), PressRow<TDBGrid>(29), PressKey<TDBGrid>(Qt::Key_Home, Ctrl)},
            {},
            1},
        GestureCase{"EscapeClears", {1, 2}, 2, {PressKey<TDBGrid>(Qt::Key_Escape)}, {}, 2},
        GestureCase{
            "TabWithinTheRowKeepsTheSelection", {}, 1, {PressRow<TDBGrid>(3), PressKey<TDBGrid>(Qt::Key_Tab)}, {3}, 3},
        GestureCase{"TabPastTheLastColumnClearsAndMovesOn",
                    {},
                    1,
                    {PressRow<TDBGrid>(2, 6), PressKey<TDBGrid>(Qt::Key_Tab)},
                    {},
                    3},
        GestureCase{"TabAtTheLastRecordStillClears",
                    {},
                    1,
                    {PressKey<TDBGrid>(Qt::Key_End, Ctrl), PressRow<TDBGrid>(30, 6), PressKey<TDBGrid>(Qt::Key_Tab)},
                    {},
                    30},
        GestureCase{"ShiftTabBeforeTheFirstColumnMovesBack",
                    {},
                    1,
                    {PressRow<TDBGrid>(3, 1), PressKey<TDBGrid>(Qt::Key_Backtab, Shift)},
                    {},
                    2},
        GestureCase{"ShiftTabAtTheFirstRecordStillClears",
                    {},
                    1,
                    {PressRow<TDBGrid>(1, 1), PressKey<TDBGrid>(Qt::Key_Backtab, Shift)},
                    {},
                    1},
        GestureCase{"CtrlPageUpGoesToTheTopRow", {1}, 4, {PressKey<TDBGrid>(Qt::Key_PageUp, Ctrl)}, {}, 1},
        GestureCase{"RightDoubleClickMovesAndKeepsTheSelection",
                    {1, 2},
                    1,
                    {DoubleRow<TDBGrid>(4, 1, Qt::RightButton)},
                    {1, 2},
                    4},
        // Record 1 deleted behind a range anchored on 3: the range goes on,
        // so Shift+Down from 2 toward the anchor unselects 2.
        GestureCase{"RangeOutlivesCtrlDelete",
                    {},
                    1,
                    {PressRow<TDBGrid>(3), PressKey<TDBGrid>(Qt::Key_Down, Shift),
                     G{"only 1 by program",
                       [](TGridView<TDBGrid>& V) {
                           // Clearing the list drops the rows the Shift range had ticked. Ticking
                           // record 1 while the cursor is on it makes that record the one the
                           // following Ctrl+Delete removes. The range's anchor, record 3, is not
                           // part of the list, so the clear alone does not end the range.
                           V.Grid->SelectedRows()->Clear();
                           V.GoTo(1);
                           V.Grid->SelectedRows()->SetCurrentRowSelected(true);
                       }},
                     DeleteConfirmed<TDBGrid>(), PressKey<TDBGrid>(Qt::Key_Down, Shift)},
                    {},
                    3},
        // Reopening empties the list and puts the cursor on record 1, the
        // anchor: the range goes on and selects only the row moved onto.
        GestureCase{"RangeOutlivesCloseAndOpen",
                    {},
                    1,
                    {PressRow<TDBGrid>(1), PressKey<TDBGrid>(Qt::Key_Down, Shift), Reopen<TDBGrid>(),
                     PressKey<TDBGrid>(Qt::Key_Down, Shift)},
                    {2},
                    2}),
    [](const testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.Name); });

// Only a left double click raises OnDblClick. The right and middle double clicks still move the
// cursor: the final current record is 4, the target of the middle double click.
TEST(BaseGrid, OnlyADoubleLeftClickRaisesTheEvent)
{
    H h(GeneratedEmployees(5));
    int raised = 0;
    h.Grid->SetOnDblClick([&](TObject*) { ++raised; });
    DoubleClick(h.W(), h.At(2));
    EXPECT_EQ(raised, 1);
    DoubleClick(h.W(), h.At(3), Qt::RightButton);
    DoubleClick(h.W(), h.At(4), Qt::MiddleButton);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(h.Current(), 4);
}

// The dataset factory keeps a pointer to the TFaultyDataSet so the test can arm it after the
// harness has opened and shown the data.
TEST(BaseGrid, ARangeStartsOnlyOnceItsAnchorIsRead)
{
    TFaultyDataSet* faulty = nullptr;
    H h(GeneratedEmployees(8), DemoOptions, 0, [&](TComponent* Owner) { return faulty = new TFaultyDataSet(Owner); });
    // Clicking 2 and pressing Shift+Down opens a range anchored on 2. The plain click on 5 ends
    // that range, so the next Shift key has to read a new anchor from the current record.
    Click(h.W(), h.At(2));
    Key(h.W(), Qt::Key_Down, Qt::ShiftModifier); // a range anchored on 2
    Click(h.W(), h.At(5));                       // ends it
    // The dataset is armed only around the one Shift+Up and disarmed right after it, so the
    // recovery key below runs normally. AnswerBoxes answers and returns the message boxes shown
    // while that key was handled, and exactly one is required.
    faulty->Arm(TFaultyDataSet::fBookmark, 1);
    const auto boxes = AnswerBoxes([&] { Key(h.W(), Qt::Key_Up, Qt::ShiftModifier); });
    faulty->Arm(TFaultyDataSet::fNone, 0);
    ASSERT_EQ(boxes.size(), 1u);
    // The failed key started no range: the next one anchors on 5, not on 2.
    Key(h.W(), Qt::Key_Up, Qt::ShiftModifier);
    // Starting from 5, Shift+Up anchors on 5 and moves to 4, which selects 4 and 5. Had the failed
    // key left the anchor on 2, the selection would span 2 through 4 instead.
    EXPECT_EQ(h.Selected(), (std::vector<int>{4, 5}));
    EXPECT_EQ(h.Current(), 4);
}

// With three records in a 480-pixel grid, a point 30 pixels below the last record's cell falls on
// empty grid area. The press must leave both the selection and the cursor as Select set them.
TEST(BaseGrid, PressBelowTheLastRecordChangesNothing)
{
    H h(GeneratedEmployees(3));
    h.Select({1, 2}, 2);
    const TRect last = h.Grid->CellRect(1, h.RowOf(3));
    Click(h.W(), QPoint(last.Left + 5, last.Bottom + 30));
    EXPECT_EQ(h.Selected(), (std::vector<int>{1, 2}));
    EXPECT_EQ(h.Current(), 2);
}

// Checks every cell in both directions. The cell's first pixel and its last inner pixel map back
// to the cell. The point at Right and Bottom, the grid line after the cell, also maps to it.
// Points left of the grid or past the last column give {-1, -1}.
TEST(BaseGrid, MouseCoordInvertsCellRect)
{
    H h(GeneratedEmployees(30), DemoOptions, 5);
    for (int row = 0; row < h.Grid->RowCount(); ++row)
        for (int col = 0; col < h.Grid->ColCount(); ++col) {
            const TRect r = h.Grid->CellRect(col, row);
            // All cells must be visible for the round trip to be checked. The five-row, 640-pixel
            // grid shows every row and column, so an empty rectangle here means the layout
            // changed.
            ASSERT_FALSE(r.IsEmpty()) << col << "," << row;
            EXPECT_EQ(h.Grid->MouseCoord(r.Left, r.Top), (TGridCoord{col, row}));
            EXPECT_EQ(h.Grid->MouseCoord(r.Right - 1, r.Bottom - 1), (TGridCoord{col, row}));
            EXPECT_EQ(h.Grid->MouseCoord(r.Right, r.Bottom), (TGridCoord{col, row})); // the lines after a cell
        }
    EXPECT_EQ(h.Grid->MouseCoord(-1, 5), (TGridCoord{-1, -1}));
    const TRect last = h.Grid->CellRect(h.Grid->ColCount() - 1, 0);
    EXPECT_EQ(h.Grid->MouseCoord(last.Right + 5, 5), (TGridCoord{-1, -1}));
    // The indicator column, grid column 0, is 11 pixels wide in this layout.
    EXPECT_EQ(h.Grid->ColWidths(0), 11);
}

// With no columns set up by code, the grid builds one column for each dataset field, in field
// order. ColumnField counts from 0 over data columns, while grid column numbers start at 1 after
// the indicator.
TEST(BaseGrid, DefaultColumnsFollowTheFields)
{
    H h(GeneratedEmployees(3));
    ASSERT_EQ(h.Grid->ColumnCount(), 6);
    std::vector<std::string> names;
    for (int i = 0; i < h.Grid->ColumnCount(); ++i)
        names.push_back(h.Grid->ColumnField(i)->FieldName());
    EXPECT_EQ(names, (std::vector<std::string>{"EmpNo", "LastName", "FirstName", "PhoneExt", "HireDate", "Salary"}));
}

TEST(BaseGrid, ColumnsResizeAndMoveByTheirTitles)
{
    // The selection and current record are set first so that the final checks can show that title
    // presses and drags left them alone.
    H h(GeneratedEmployees(3));
    h.Select({1, 3}, 1); // title presses leave the selection alone
    const int width = h.Grid->ColWidths(2);
    const TRect title = h.Grid->CellRect(2, 0);
    // The press lands on the title's right border. MouseCoord still counts that pixel as part of
    // the cell, and pressing there starts sizing rather than moving. Dragging 30 pixels right
    // widens grid column 2, which is column index 1.
    const QPoint border(title.Right, (title.Top + title.Bottom) / 2);
    Press(h.W(), border);
    Move(h.W(), border + QPoint(30, 0));
    Release(h.W(), border + QPoint(30, 0));
    EXPECT_EQ(h.Grid->ColWidths(2), width + 30);
    EXPECT_EQ(h.Grid->ColumnWidth(1), width + 30); // kept when the layout is rebuilt

    // Drag the EmpNo title onto the FirstName title.
    Press(h.W(), CellCenter(*h.Grid, 1, 0));
    Move(h.W(), CellCenter(*h.Grid, 3, 0));
    Release(h.W(), CellCenter(*h.Grid, 3, 0));
    EXPECT_EQ(h.Grid->ColumnField(0)->FieldName(), "LastName");
    EXPECT_EQ(h.Grid->ColumnField(2)->FieldName(), "EmpNo");
    EXPECT_EQ(h.Current(), 1);
    EXPECT_EQ(h.Selected(), (std::vector<int>{1, 3}));
}

// Each drag starts with a press on a title, and the dataset is then closed and reopened before the
// pointer moves. The move and release that follow must neither resize column index 1 nor move the
// last column, Salary, to the front.
TEST(BaseGrid, ADragInTheTitlesEndsWhenTheDataSetCloses)
{
    // The pointer goes on after the reopen: nothing of the old drag is left to size or move a column.
    H h(GeneratedEmployees(3));
    const TRect title = h.Grid->CellRect(2, 0);
    const QPoint border(title.Right, (title.Top + title.Bottom) / 2);
    const int width = h.Grid->ColumnWidth(1);
    Press(h.W(), border); // sizing the second column
    h.DataSet->Close();
    h.DataSet->Open();
    Move(h.W(), border + QPoint(30, 0));
    Release(h.W(), border + QPoint(30, 0));
    EXPECT_EQ(h.Grid->ColumnWidth(1), width);

    // Grid column 6 is the last data column, Salary, because the indicator takes grid column 0.
    Press(h.W(), CellCenter(*h.Grid, 6, 0)); // moving the last column
    h.DataSet->Close();
    h.DataSet->Open();
    Move(h.W(), CellCenter(*h.Grid, 1, 0));
    Release(h.W(), CellCenter(*h.Grid, 1, 0));
    ASSERT_EQ(h.Grid->ColumnCount(), 6);
    EXPECT_EQ(h.Grid->ColumnField(0)->FieldName(), "EmpNo");
    EXPECT_EQ(h.Grid->ColumnField(5)->FieldName(), "Salary");
}

// TFailingGrid runs the normal column layout and then throws when Fail is set. SetOptions reaches
// SetColumnAttributes, as EXPECT_THROW shows. Once the failure is over, the grid must still follow
// the dataset cursor: after Last, the grid's Row is the row showing record 5.
TEST(BaseGrid, AFailedLayoutLeavesTheGridFollowingTheCursor)
{
    struct TFailingGrid : TDBGrid {
        using TDBGrid::TDBGrid;
        bool Fail = false;
        void SetColumnAttributes() override
        {
            TDBGrid::SetColumnAttributes();
            if (Fail)
                throw EInvalidOperation("layout failed");
        }
    };
    TGridHarness<TFailingGrid> h(GeneratedEmployees(5));
    h.Grid->Fail = true;
    EXPECT_THROW(h.Grid->SetOptions(DemoOptions), EInvalidOperation);
    h.Grid->Fail = false;
    h.DataSet->Last();
    EXPECT_EQ(h.Grid->Row(), h.RowOf(5));
}

// StartCol and Col are grid column numbers, where 1 is the first data column. Keys are sent
// without modifiers.
struct ScrollCase {
    const char* Name;
    int StartCol; // grid column pressed first
    std::vector<int> Keys;
    int Col; // grid column current afterwards
};

void PrintTo(const ScrollCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class CurrentCellInView : public testing::TestWithParam<ScrollCase> {};

TEST_P(CurrentCellInView, AfterEveryMove)
{
    const ScrollCase& c = GetParam();
    H h(GeneratedEmployees(5));
    // At 260 pixels the six data columns cannot all be visible, so moving to a far column must
    // scroll the grid sideways to keep the current cell shown.
    h.Grid->SetWidth(260); // narrower than the columns
    Click(h.W(), CellCenter(*h.Grid, c.StartCol, h.RowOf(2)));
    for (int k : c.Keys)
        Key(h.W(), k);
    EXPECT_EQ(h.Grid->Col(), c.Col);
    // A non-empty rectangle that ends within GridRect means the current cell is on screen after
    // the keys. For example, four Right keys from grid column 2 stop at 6, the last column, and
    // that cell must be scrolled into view.
    const TRect r = h.Grid->CellRect(h.Grid->Col(), h.Grid->Row());
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_LE(r.Right, h.Grid->GridRect().Right);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CurrentCellInView,
    testing::Values(ScrollCase{"EndGoesToTheLastColumn", 1, {Qt::Key_End}, 6},
                    ScrollCase{"TabsToTheLastColumn", 2, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab}, 5},
                    ScrollCase{
                        "RightToTheLastColumn", 2, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, 6},
                    ScrollCase{"HomeComesBack", 1, {Qt::Key_End, Qt::Key_Home}, 1}),
    [](const testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.Name); });

TEST(BaseGrid, AMoveBringsTheCurrentRowBackAfterTheWheel)
{
    H h(GeneratedEmployees(30), DemoOptions, 5);
    h.Select({}, 2);
    // Each wheel event carries one notch down (an angle delta of -120). Three notches scroll the
    // window away from record 2 without moving the cursor, which leaves Row at -1 because the
    // current record is off screen.
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(h.W(), &wheel);
    }
    ASSERT_EQ(h.Grid->Row(), -1);
    // Tab does not change the record here: current stays on 2, and the grid scrolls back so the
    // current row and cell are visible again.
    Key(h.W(), Qt::Key_Tab);
    EXPECT_EQ(h.Current(), 2);
    EXPECT_EQ(h.Grid->Row(), h.RowOf(2));
    EXPECT_FALSE(h.Grid->CellRect(h.Grid->Col(), h.Grid->Row()).IsEmpty());
}

TEST(BaseGrid, TheFocusedCellShowsExactlyWhileTheGridHasTheFocus)
{
    H h(GeneratedEmployees(3));
    // The second grid exists only to take the focus away. It is placed below the first grid's 480
    // pixels and is owned by the form.
    auto* other = new TDBGrid(&h.OwnForm); // something else to take the focus
    other->SetParent(&h.OwnForm);
    other->SetBounds(0, 490, 100, 20);
    h.OwnForm.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.OwnForm.Widget()));
    Click(h.W(), h.At(2, 2));
    const auto focusShown = [&] {
        // Only pending events are processed here. The check therefore passes only if focus changes
        // themselves make the grid repaint.
        QApplication::processEvents(); // no repaint by hand: focus changes must ask for one
        // The dotted focus frame along the cell's top edge, over the highlight.
        const TRect r = h.Grid->CellRect(2, h.RowOf(2));
        // Scans the top edge of the current cell for a pixel in the clHighlightText colour, the
        // colour of the focus frame drawn over the highlighted current cell.
        for (int x = r.Left; x < r.Right; ++x)
            if (h.Grid->Buffer().pixel(x, r.Top) == ColorToQColor(clHighlightText).rgb())
                return true;
        return false;
    };
    ASSERT_TRUE(h.Grid->Focused());
    EXPECT_TRUE(focusShown());
    other->SetFocus();
    EXPECT_FALSE(focusShown());
    h.Grid->SetFocus();
    EXPECT_TRUE(focusShown());
}

// Answer is the button the confirmation box is answered with, Question is the text the box must
// show, and Left lists the EmpNos that must remain, in dataset order.
struct DeleteCase {
    const char* Name;
    std::vector<int> Selected;
    int Current;
    QMessageBox::StandardButton Answer;
    const char* Question;
    std::vector<int> Left;
};

void PrintTo(const DeleteCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class CtrlDelete : public testing::TestWithParam<DeleteCase> {};

TEST_P(CtrlDelete, AsksThenDeletes)
{
    const DeleteCase& c = GetParam();
    H h(GeneratedEmployees(5));
    h.Select(c.Selected, c.Current);
    const auto boxes = AnswerBoxes([&] { Key(h.W(), Qt::Key_Delete, Qt::ControlModifier); }, c.Answer);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Confirm");
    EXPECT_EQ(boxes[0].Text, c.Question);
    // Walking the dataset with First and Next lists the records left after the answer. This also
    // moves the cursor, which is why the selection and ControlsDisabled checks do not depend on
    // it.
    std::vector<int> left;
    for (h.DataSet->First(); !h.DataSet->Eof(); h.DataSet->Next())
        left.push_back(h.Current());
    EXPECT_EQ(left, c.Left);
    // After a confirmed delete the bookmark list must be empty. A cancelled delete keeps the
    // selection, so that case does not check the list.
    if (c.Answer == QMessageBox::Ok) {
        EXPECT_TRUE(h.Selected().empty());
    }
    // The key handler must leave the dataset's controls enabled, whether the box was answered with
    // Ok or Cancel.
    EXPECT_FALSE(h.DataSet->ControlsDisabled());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CtrlDelete,
    testing::Values(
        DeleteCase{"OkDeletesTheSelected", {2, 4}, 1, QMessageBox::Ok, "Delete all selected records?", {1, 3, 5}},
        DeleteCase{
            "CancelKeepsEverything", {2, 4}, 1, QMessageBox::Cancel, "Delete all selected records?", {1, 2, 3, 4, 5}},
        DeleteCase{"OneSelectedAsksForOne", {4}, 1, QMessageBox::Ok, "Delete record?", {1, 2, 3, 5}},
        DeleteCase{"NoneSelectedDeletesTheCurrent", {}, 3, QMessageBox::Ok, "Delete record?", {1, 2, 4, 5}},
        DeleteCase{"NoneSelectedCancel", {}, 3, QMessageBox::Cancel, "Delete record?", {1, 2, 3, 4, 5}}),
    [](const testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.Name); });

// A read-only grid shows no confirmation box for Ctrl+Delete and deletes nothing, so all three
// records remain.
TEST(BaseGrid, CtrlDeleteAsksNothingOfAReadOnlyGrid)
{
    H h(GeneratedEmployees(3));
    h.Grid->SetReadOnly(true);
    EXPECT_TRUE(AnswerBoxes([&] { Key(h.W(), Qt::Key_Delete, Qt::ControlModifier); }).empty());
    EXPECT_EQ(h.DataSet->RecordCount(), 3);
}

TEST(BaseGrid, PaintsSelectedRowsHighlightedAndValuesInTheirTextForms)
{
    H h(GeneratedEmployees(3));
    h.Select({2}, 1);
    // Repaints at once so the buffer holds the selection set by program just above. The current
    // record is 1, so neither checked row is painted as current.
    h.Grid->Widget()->repaint();
    const QImage& image = h.Grid->Buffer();
    const TRect selected = h.Grid->CellRect(2, h.RowOf(2));
    const TRect plain = h.Grid->CellRect(2, h.RowOf(3));
    // The sample pixels sit just inside each cell's top-right corner, away from any text. They
    // must be the highlight colour on the ticked row, the window colour on the plain row, and the
    // button face colour on the title.
    EXPECT_EQ(image.pixel(selected.Right - 2, selected.Top + 1), ColorToQColor(clHighlight).rgb());
    EXPECT_EQ(image.pixel(plain.Right - 2, plain.Top + 1), ColorToQColor(clWindow).rgb());
    const TRect title = h.Grid->CellRect(3, 0);
    EXPECT_EQ(image.pixel(title.Right - 3, title.Top + 3), ColorToQColor(clBtnFace).rgb());

    // The texts the cells show.
    h.GoTo(3);
    EXPECT_EQ(h.DataSet->FieldByName("Salary")->DisplayText(), "3000.25");
    EXPECT_EQ(h.DataSet->FieldByName("HireDate")->DisplayText(), "4/1/90");
}

// Text wider than its cell ends in an ellipsis where the cell ends, and a
// text of any length is drawn as its start is.
TEST(BaseGrid, TextWiderThanItsCellEndsInAnEllipsis)
{
    // Builds a two-field data packet by hand: record 1 has a Note of 50,000 characters, and record
    // 2 has an empty Note.
    TPacketBuilder b;
    b.AddField("EmpNo", pftInteger);
    b.AddField("Note", pftVarWideString, 0, 4);
    const std::string longText = std::string(50'000, 'x') + "y";
    b.AddInteger(1), b.AddUtf8(longText);
    b.AddInteger(2), b.AddUtf8("");
    H h(b.DataValue());
    // Grid column 2 is the Note column, 120 pixels wide here.
    h.Grid->SetColWidths(2, 120);
    const TRect cell = h.Grid->CellRect(2, h.RowOf(1));
    // The same cell's text cut by Qt itself, in the grid's font, to the room from the text's start.
    const QString elided =
        QFontMetrics(h.Grid->Font()->ToQFont())
            .elidedText(QString::fromStdString(longText.substr(0, 200)), Qt::ElideRight, cell.Right - (cell.Left + 2));
    ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
    h.DataSet->AppendRecord({4, elided.toStdString()});
    h.GoTo(2); // neither compared cell is current
    h.Grid->Widget()->repaint();
    const auto image = [&](int EmpNo) {
        const TRect r = h.Grid->CellRect(2, h.RowOf(EmpNo));
        return h.Grid->Buffer().copy(r.Left, r.Top, r.Width(), r.Height());
    };
    EXPECT_EQ(image(1), image(4));
    // Record 2's empty cell must differ from record 1's, which shows that the comparison above
    // actually sees the text.
    EXPECT_NE(image(1), image(2));
}

// A scroll moves the rows still shown with their records and paints only
// the rows uncovered: after every kind of step, what the grid shows is what
// a full repaint shows, ticks, current row and all.
TEST(BaseGrid, AScrollShowsWhatAFullRepaintShows)
{
    // Uses 200 records with a ten-row window. The ticked records 3, 5, 6, 12, 13 and 40 make some
    // scrolled-in rows carry ticks, so both drawing of newly uncovered rows and moving of existing
    // rows get checked.
    H h(GeneratedEmployees(200), DemoOptions, 10);
    h.Select({3, 5, 6, 12, 13, 40}, 1);
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"down past the last row", [&] { h.DataSet->MoveBy(10); }},
        {"one row down", [&] { Key(h.W(), Qt::Key_Down); }},
        {"three down", [&] { h.DataSet->MoveBy(3); }},
        {"tick and move on", [&] { h.Grid->SelectedRows()->SetCurrentRowSelected(true), h.DataSet->MoveBy(2); }},
        {"back up past the top", [&] { h.DataSet->MoveBy(-14); }},
        {"a page down", [&] { Key(h.W(), Qt::Key_PageDown); }},
        {"nine rows on", [&] { h.DataSet->MoveBy(9 + 9); }},
        {"to the end", [&] { Key(h.W(), Qt::Key_End, Qt::ControlModifier); }},
        {"one up from the top of the end", [&] { h.DataSet->MoveBy(-10); }},
    };
    // What the window shows of the grid, as the toolkit last drew it.
    const auto shown = [&] {
        // Grabs the screen area of the top-level window that the grid covers, at the grid's offset
        // in that window, so that what the toolkit put on screen is compared and not only the
        // grid's own buffer.
        QWidget* w = h.W();
        const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
        return w->screen()->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
    };
    for (const auto& [name, step] : steps) {
        // FirstRecord is read before each step so the assertion can prove that the step really
        // scrolled the window. A step that did not scroll would test nothing.
        const int first = h.Grid->DataLink()->FirstRecord();
        step();
        QApplication::processEvents();
        ASSERT_NE(h.Grid->DataLink()->FirstRecord(), first) << name << ": the window did not scroll";
        // Buffer returns a reference to the grid's image, which the full repaint below overwrites,
        // so a copy is needed to keep the scrolled result.
        const QImage scrolled = h.Grid->Buffer().copy();
        const QImage scrolledOnScreen = shown();
        // Invalidate followed by repaint forces every row to be drawn from scratch. Both the
        // buffer and the screen must then match what the scroll alone produced.
        h.Grid->Invalidate();
        h.Grid->Widget()->repaint();
        EXPECT_TRUE(scrolled == h.Grid->Buffer()) << name;
        EXPECT_TRUE(scrolledOnScreen == shown()) << name << ", on the screen";
    }
}

// Counts the scroll bars it draws, and the most pixel lines one was drawn
// in at a time (on an unscaled screen).
class TScrollBarDrawings : public QProxyStyle {
public:
    // Fusion is the base style, so the grid's bar and the plain reference bar are both drawn by
    // the same style, whatever the platform default is.
    TScrollBarDrawings() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                            const QWidget* Widget) const override
    {
        if (Control == CC_ScrollBar) {
            ++Drawn;
            // Counts the pixel lines of this drawing as the paint device's height, cut to the clip
            // rectangle's height when clipping is on. MostLines keeps the largest such count.
            int lines = Painter->device()->height();
            if (Painter->hasClipping())
                lines = std::min(lines, Painter->clipBoundingRect().toAlignedRect().height());
            MostLines = std::max(MostLines, lines);
        }
        QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
    }
    // These counters are mutable because drawComplexControl is a const override. The test resets
    // them between checks.
    mutable int Drawn = 0;
    mutable int MostLines = 0;
};

// The grid's repaints leave its scroll bars as they are; one that moves is
// drawn in bands of lines few enough for the raster engine to fill them
// itself, and looks as a plain scroll bar does, in any palette.
TEST(BaseGrid, ScrollBarsAreDrawnWhenTheyChangeAndLookAsQtDrawsThem)
{
    // Locals are destroyed in reverse order, so declaring the style before the harness keeps it
    // alive while the grid's scroll bar still uses it.
    TScrollBarDrawings style; // outlives the grid
    H h(GeneratedEmployees(500), DemoOptions, 20);
    QScrollBar* bar = nullptr;
    // Picks the visible vertical scroll bar among the grid widget's children. If there are
    // several, the last one found is used.
    for (QScrollBar* b : h.W()->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical && b->isVisible())
            bar = b;
    ASSERT_NE(bar, nullptr);
    bar->setStyle(&style);
    QApplication::processEvents();
    // Builds a fresh vertical scroll bar as a child of the grid widget, so it inherits the grid's
    // palette. It gets the same style, size, range, page step and value as the grid's bar, and
    // grab renders it without showing it.
    const auto plainLook = [&] {
        QScrollBar plain(Qt::Vertical, h.W()); // the grid's palette, not shown
        plain.setStyle(&style);
        plain.resize(bar->size());
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setValue(bar->value());
        return plain.grab().toImage();
    };

    // The counter is reset before a full repaint of the grid. No scroll bar drawing may happen
    // during that repaint.
    style.Drawn = 0;
    h.Grid->Invalidate();
    h.W()->repaint();
    EXPECT_EQ(style.Drawn, 0) << "a repaint of the grid drew its scroll bar again";

    // The grid widget's palette is changed. Its children, including the real bar and the reference
    // bar built by plainLook, inherit it, so both bars are compared in the same colours.
    QPalette dark = h.W()->palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a move far down", [&] { h.DataSet->MoveBy(300); }},
        {"a dark palette", [&] { h.W()->setPalette(dark); }},
        {"a move back up", [&] { h.DataSet->MoveBy(-200); }},
    };
    for (const auto& [name, change] : changes) {
        // The counters are reset for each change. Each change must redraw the bar, never in bands
        // of 64 or more lines, and must leave it pixel-equal to a plain bar in the same state.
        style.Drawn = style.MostLines = 0;
        change();
        QApplication::processEvents();
        EXPECT_GT(style.Drawn, 0) << name;
        EXPECT_LT(style.MostLines, 64) << name;
        EXPECT_TRUE(bar->grab().toImage() == plainLook()) << name;
    }
}

// One wheel notch moves the window by three records: FirstRecord becomes 3 while record 2 stays
// current above the window, so Row is -1. Down then moves to record 3, which is index 2, and the
// window scrolls back so FirstRecord is 2 and that record shows on the top row.
TEST(BaseGrid, ScrollBarMovesTheWindowAndKeepsTheCursor)
{
    H h(GeneratedEmployees(30), DemoOptions, 5);
    h.Select({}, 2);
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(h.W(), &wheel);
    EXPECT_EQ(h.Grid->DataLink()->FirstRecord(), 3);
    EXPECT_EQ(h.Current(), 2);
    EXPECT_EQ(h.Grid->Row(), -1); // the current record is above the window
    Key(h.W(), Qt::Key_Down);
    EXPECT_EQ(h.Current(), 3);
    EXPECT_EQ(h.Grid->DataLink()->FirstRecord(), 2);
}
