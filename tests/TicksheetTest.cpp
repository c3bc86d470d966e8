// The check-box grid on a grid of its own: what it paints in every state,
// and the gestures that depend on its switches and data.
#include "Ticksheet.h"
#include "BoxReader.h"
#include "ExtCtrls.h"
#include "FormReader.h"
#include "GridHarness.h"
#include "TestForms.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QVBoxLayout>

#include <numeric>
#include <set>

using namespace Vcl;

namespace {

using Ticksheet::TTicksheet;
using H = TGridHarness<TTicksheet>;

// One paint case: a dataset of Records generated employees, the record numbers in Selected ticked,
// then Setup run before the paint. Header is the box expected in the title row, and Rows the boxes
// expected in grid rows 1, 2 and so on; None there means the row shows no box at all.
struct PaintCase {
    const char* Name;
    int Records;
    std::vector<int> Selected;
    std::function<void(H&)> Setup;
    TBox Header;
    std::vector<TBox> Rows; // the first rows' boxes
};

// gtest prints a failing parameter through this overload, so a failure is reported by the case's
// Name instead of the struct's raw bytes.
void PrintTo(const PaintCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// The setup for cases that need nothing beyond the selection Select has made.
const auto Nothing = [](H&) {};

} // namespace

class TicksheetPaint : public testing::TestWithParam<PaintCase> {};

// repaint() paints at once, so the grid's buffer holds the new image before the boxes are read
// from it. Rows[i] is compared with grid row 1 + i because row 0 is the title row, which holds the
// header box. The width check shows that the box column keeps 24 pixels whatever the case switches
// off.
TEST_P(TicksheetPaint, ShowsTheSelectionInTheBoxes)
{
    const PaintCase& c = GetParam();
    H h(GeneratedEmployees(c.Records));
    h.Select(c.Selected, 1);
    c.Setup(h);
    h.Grid->Widget()->repaint();
    EXPECT_EQ(BoxName(HeaderBox(*h.Grid)), std::string(BoxName(c.Header)));
    for (std::size_t i = 0; i < c.Rows.size(); ++i)
        EXPECT_EQ(BoxName(RowBox(*h.Grid, 1 + int(i))), std::string(BoxName(c.Rows[i]))) << "row " << i + 1;
    EXPECT_EQ(h.Grid->ColWidths(0), 24);
}

// The last argument names each generated test after its case, so a failure reads as
// States/TicksheetPaint.TwoOfThreeHeaderGrayed. From the expectations: three of three ticked gives
// a Checked header, two of three Grayed, one of three Unchecked, and an empty dataset Checked.
INSTANTIATE_TEST_SUITE_P(
    States, TicksheetPaint,
    testing::Values(
        PaintCase{"EmptyDataSetHeaderChecked", 0, {}, Nothing, Checked, {Unchecked, None}},
        PaintCase{"OnlyRecordSelectedHeaderChecked", 1, {1}, Nothing, Checked, {Checked, None}},
        PaintCase{"OneOfSeveralHeaderUnchecked", 3, {2}, Nothing, Unchecked, {Unchecked, Checked, Unchecked}},
        PaintCase{"TwoOfThreeHeaderGrayed", 3, {1, 3}, Nothing, Grayed, {Checked, Unchecked, Checked}},
        PaintCase{"AllHeaderChecked", 3, {1, 2, 3}, Nothing, Checked, {Checked, Checked, Checked}},
        PaintCase{"MultiSelectCheckboxOffHidesOnlyTheHeader",
                  3,
                  {1, 2},
                  [](H& h) { h.Grid->SetMultiSelectCheckbox(false); },
                  None,
                  {Checked, Checked, Unchecked}},
        PaintCase{"WithoutMultiSelectEveryRowUnchecked",
                  3,
                  {1, 2},
                  [](H& h) { h.Grid->SetOptions(DemoOptions & ~TDBGridOptions(dgMultiSelect)); },
                  Grayed,
                  {Unchecked, Unchecked, Unchecked}},
        PaintCase{"InactiveLinkNoBoxesHeaderUnchecked", 3, {1}, [](H& h) { h.DataSet->Close(); }, Unchecked, {None}},
        PaintCase{"WithoutRowLinesNoShrink",
                  3,
                  {2},
                  [](H& h) { h.Grid->SetOptions(DemoOptions & ~TDBGridOptions(dgRowLines)); },
                  Unchecked,
                  {Unchecked, Checked, Unchecked}}),
    [](const testing::TestParamInfo<PaintCase>& info) { return std::string(info.param.Name); });

// Record 2 is ticked, so grid row 2 is read for a Checked box and row 0 for the header's Unchecked
// one.
TEST(TicksheetPaint, BoxesSitFivePixelsInAndRowsAreBevelled)
{
    H h(GeneratedEmployees(3));
    h.Select({2}, 1);
    h.Grid->Widget()->repaint();
    const QImage& image = h.Grid->Buffer();
    const TRect cell = h.Grid->CellRect(0, 2);
    // The box's top, centred in the cell inside its one-pixel border. For a cell with Top 40 and
    // Height 18 it is 40 + 1 + 8 - 7 = 42.
    const int top = cell.Top + 1 + (cell.Height() - 2) / 2 - 7;
    EXPECT_EQ(BoxAt(image, 5, top), Checked);
    // Pixels 4 and 19 lie just outside the box, which starts at x = 5, so they must show the
    // cell's fill and not the box.
    EXPECT_EQ(image.pixel(4, top), Rgb(clBtnFace));  // left of the box: the cell's fill
    EXPECT_EQ(image.pixel(19, top), Rgb(clBtnFace)); // right of it
    // The header box is found the same way, from the middle of row 0's height.
    EXPECT_EQ(BoxAt(image, 5, h.Grid->RowHeights(0) / 2 - 7), Unchecked);
    // The raised bevel on the whole cell: highlight top-left, shadow bottom-right.
    EXPECT_EQ(image.pixel(cell.Left, cell.Top + 3), Rgb(clBtnHighlight));
    // A point three pixels along each edge is read, so that no corner pixel, where two bevel
    // colours meet, decides the result.
    EXPECT_EQ(image.pixel(cell.Left + 3, cell.Top), Rgb(clBtnHighlight));
    EXPECT_EQ(image.pixel(cell.Right - 1, cell.Top + 3), Rgb(clBtnShadow));
    EXPECT_EQ(image.pixel(cell.Left + 3, cell.Bottom - 1), Rgb(clBtnShadow));
    // The top-left cell has no bevel.
    EXPECT_EQ(image.pixel(1, 1), Rgb(clBtnFace));
}

// Only column lines are switched off, so the box column keeps its width of 24 while its cells lose
// the bevel, and both edge pixels show plain fill.
TEST(TicksheetPaint, WithoutColumnLinesNoBevelAndWithoutIndicatorNoBoxColumn)
{
    H h(GeneratedEmployees(3), DemoOptions & ~TDBGridOptions(dgColLines));
    h.Grid->Widget()->repaint();
    const TRect cell = h.Grid->CellRect(0, 2);
    EXPECT_EQ(h.Grid->ColWidths(0), 24);
    EXPECT_EQ(h.Grid->Buffer().pixel(cell.Left, cell.Top + 3), Rgb(clBtnFace));
    EXPECT_EQ(h.Grid->Buffer().pixel(cell.Right - 1, cell.Top + 3), Rgb(clBtnFace));

    // Once the indicator is switched off there is no fixed column left, so column 0 becomes the
    // first data column and takes that column's own width.
    h.Grid->SetOptions(DemoOptions & ~TDBGridOptions(dgIndicator));
    EXPECT_EQ(h.Grid->IndicatorOffset(), 0);
    EXPECT_EQ(h.Grid->FixedCols(), 0);
    EXPECT_NE(h.Grid->ColWidths(0), 24); // column 0 is EmpNo, sized as a data column
    EXPECT_EQ(h.Grid->ColWidths(0), h.Grid->ColumnWidth(0));
}

// BeginLoading and EndLoading bracket the repaint, so the paint runs while the grid is loading. A
// corner pixel and the centre pixel of each chosen cell in rows 0 to 2 must show clWindow, even
// for the ticked record 1.
TEST(TicksheetPaint, WhileLoadingEveryCellIsTheGridColour)
{
    H h(GeneratedEmployees(3));
    h.Select({1}, 1);
    h.Grid->BeginLoading();
    h.Grid->Widget()->repaint();
    h.Grid->EndLoading();
    const QImage& image = h.Grid->Buffer();
    for (int col : {0, 1, 3})
        for (int row : {0, 1, 2}) {
            const TRect r = h.Grid->CellRect(col, row);
            EXPECT_EQ(image.pixel(r.Left + 2, r.Top + 2), Rgb(clWindow)) << col << "," << row;
            EXPECT_EQ(image.pixel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), Rgb(clWindow)) << col << "," << row;
        }
}

// The factory builds the dataset as a TFaultyDataSet and keeps a pointer to it, so the test can
// arm it after the harness has opened it.
TEST(TicksheetPaint, ActiveRecordIsRestoredWhenReadingABookmarkFails)
{
    TFaultyDataSet* faulty = nullptr;
    H h(GeneratedEmployees(3), DemoOptions, 0, [&](TComponent* Owner) { return faulty = new TFaultyDataSet(Owner); });
    h.Select({3}, 2);
    // The data link's active record before the paint, which must be the same after the failed
    // paint.
    const int before = h.Grid->DataLink()->ActiveRecord();
    // The first Bookmark call after arming fails; the expected message names the call's number.
    faulty->Arm(TFaultyDataSet::fBookmark, 1);
    // AnswerBoxes gathers every message box shown while its function runs, so the test sees the
    // error the paint reports.
    const auto boxes = AnswerBoxes([&] {
        h.Grid->Invalidate();
        h.Grid->Widget()->repaint();
        QApplication::processEvents(); // a paint reports its error once it is over
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Injected fault on call 1.");
    // After the failure, the link's active record, the dataset's active index and the current
    // record are all what they were before the paint.
    EXPECT_EQ(h.Grid->DataLink()->ActiveRecord(), before);
    EXPECT_EQ(h.DataSet->ActiveIndex(), 1);
    EXPECT_EQ(h.Current(), 2);
    // The cells after the one that failed were painted: record 3 shows selected.
    const TRect cell = h.Grid->CellRect(2, h.RowOf(3));
    // A pixel near the right edge of record 3's cell in column 2 shows the highlight colour, which
    // shows that record 3 was drawn as selected.
    EXPECT_EQ(h.Grid->Buffer().pixel(cell.Right - 2, cell.Top + 1), ColorToQColor(clHighlight).rgb());
}

// With a single record, each press on the header box leaves record 1 ticked and the header
// Checked, through all three presses.
TEST(TicksheetGestures, OneRecordStaysSelectedThroughHeaderToggles)
{
    H h(GeneratedEmployees(1));
    for (int i = 0; i < 3; ++i) {
        Click(h.W(), CellCenter(*h.Grid, 0, 0));
        EXPECT_EQ(h.Selected(), (std::vector<int>{1}));
        EXPECT_EQ(HeaderBox(*h.Grid), Checked);
    }
}

// With MultiSelectCheckbox off, a press in record 3's box column replaces the selection, as a
// press on any data cell does. A header press then changes nothing, and the header is drawn as
// plain fill with no box.
TEST(TicksheetGestures, WithoutMultiSelectCheckboxBoxesAreCellsAndTheHeaderIsInert)
{
    H h(GeneratedEmployees(5));
    h.Select({1, 2}, 1);
    h.Grid->SetMultiSelectCheckbox(false);
    h.Grid->Widget()->repaint();
    Click(h.W(), h.At(3, 0));
    EXPECT_EQ(h.Selected(), (std::vector<int>{3}));
    Click(h.W(), CellCenter(*h.Grid, 0, 0));
    EXPECT_EQ(h.Selected(), (std::vector<int>{3}));
    EXPECT_EQ(HeaderBox(*h.Grid), None);
    EXPECT_EQ(h.Grid->Buffer().pixel(5, h.Grid->RowHeights(0) / 2 - 7), Rgb(clBtnFace));
}

// With the dataset closed, box presses, a header press, Space and Down all leave the selection
// empty, the header Unchecked and the dataset closed.
TEST(TicksheetGestures, InactiveLinkChangesNothing)
{
    H h(GeneratedEmployees(5));
    h.DataSet->Close();
    h.Grid->Widget()->repaint();
    Click(h.W(), CellCenter(*h.Grid, 0, 1));
    Click(h.W(), CellCenter(*h.Grid, 0, 0));
    Key(h.W(), Qt::Key_Space);
    Key(h.W(), Qt::Key_Down);
    EXPECT_EQ(h.Grid->SelectedRows()->Count(), 0);
    EXPECT_EQ(HeaderBox(*h.Grid), Unchecked);
    EXPECT_FALSE(h.DataSet->Active());
}

TEST(TicksheetGestures, SelectAllFaultsLeaveTheGridWorking)
{
    // Each pass arms the k-th call of Next. With five records, k = 6 is never reached, so that
    // pass checks the select-all without a fault.
    for (int k = 1; k <= 6; ++k) { // five records: Next is called five times
        TFaultyDataSet* faulty = nullptr;
        H h(GeneratedEmployees(5), DemoOptions, 0,
            [&](TComponent* Owner) { return faulty = new TFaultyDataSet(Owner); });
        h.GoTo(3);
        faulty->Arm(TFaultyDataSet::fNext, k);
        const auto boxes = AnswerBoxes([&] { Click(h.W(), CellCenter(*h.Grid, 0, 0)); });
        if (k <= 5) {
            ASSERT_EQ(boxes.size(), 1u) << k;
            EXPECT_EQ(boxes[0].Text.toStdString(), "Injected fault on call " + std::to_string(k) + ".");
            // Record 3 is current, yet the count equals k: a fault on the third Next leaves three
            // records ticked.
            EXPECT_EQ(h.Grid->SelectedRows()->Count(), k) << k; // the records walked before the fault
        } else {
            EXPECT_TRUE(boxes.empty()) << k;
            EXPECT_EQ(h.Grid->SelectedRows()->Count(), 5) << k;
        }
        // Whatever the fault, the controls are enabled again, the cursor is on record 1 and no
        // record is lost.
        EXPECT_FALSE(h.DataSet->ControlsDisabled()) << k;
        EXPECT_EQ(h.Current(), 1) << k;
        EXPECT_EQ(h.DataSet->RecordCount(), 5) << k;
        // Arming fNone stops the faults, so the next click must move the cursor to record 4 as it
        // normally would.
        faulty->Arm(TFaultyDataSet::fNone, 0);
        Click(h.W(), h.At(4, 0));
        EXPECT_EQ(h.Current(), 4) << k;
    }
}

TEST(TicksheetGestures, SelectAllWithoutAWalkDoesWhatTheWalkDoes)
{
    // The dataset of the library's own class hands its bookmarks in runs;
    // a subclass that overrides the stepping is walked. Both must end alike:
    // the same ticks, one selection event raised with the cursor on the
    // last record (the controls enabled before the cursor goes to the
    // first), the cursor and the grid's window alike after it.
    struct TSetup {
        const char* Name;
        std::function<void(TClientDataSet&)> Apply;
    };
    // Keeps records whose EmpNo is not a multiple of 3 and lies below 100 or above 230. For
    // example, 4 is kept, 101 is dropped by range and 231 is dropped as a multiple of 3.
    const auto filter = [](TClientDataSet& D) {
        D.SetOnFilterRecord([](TDataSet* DataSet, bool& Accept) {
            const int e = DataSet->FieldByName("EmpNo")->AsInteger();
            Accept = e % 3 != 0 && (e < 100 || e > 230);
        });
        D.SetFiltered(true);
    };
    // The second argument true sorts LastName backwards, as the select-all test below also relies
    // on.
    const auto sort = [](TClientDataSet& D) { D.SetSort(D.FieldByName("LastName")->Index(), true); };
    // Forty deletions, the k-th one at offset 7k from the first record that remains; the last is
    // at offset 273, so 560 of the 600 records are left.
    const auto deleteSome = [](TClientDataSet& D) {
        for (int k = 0; k < 40; ++k) {
            D.First();
            D.MoveBy(7 * k);
            D.Delete();
        }
    };
    const std::vector<TSetup> setups{
        {"nothing", [](TClientDataSet&) {}},
        {"filtered", filter},
        {"sorted", sort},
        {"sorted and filtered",
         [&](TClientDataSet& D) {
             sort(D);
             filter(D);
         }},
        {"after deletions", deleteSome},
        {"filtered after deletions",
         [&](TClientDataSet& D) {
             deleteSome(D);
             filter(D);
         }},
    };
    // What one select-all leaves behind, compared field by field between the walked and the
    // unwalked dataset.
    struct TOutcome {
        std::vector<std::uint64_t> Ticks;
        std::vector<int> RaisedAt;      // the cursor's record number as each selection event came
        std::vector<std::string> Heard; // what a data link heard, with the cursor's record number
        int RecNo, FirstRecord;
        bool Eof;
    };
    // A second data link on the grid's source that notes each change and scroll it hears, together
    // with the cursor's record number at that moment.
    struct TListener : TDataLink {
        std::vector<std::string>* Heard;
        void Note(const char* What) { Heard->push_back(What + std::to_string(DataSet()->RecNo())); }
        void DataSetChanged() override { Note("changed at "); }
        void DataSetScrolled() override { Note("scrolled to "); }
    };
    // Walked picks TFaultyDataSet, which is never armed here and serves only as a subclass that
    // steps record by record; otherwise the library's own TClientDataSet is used.
    const auto run = [](bool Walked, const TSetup& Setup) {
        H h(GeneratedEmployees(600), DemoOptions, 0, [&](TComponent* Owner) -> TClientDataSet* {
            return Walked ? new TFaultyDataSet(Owner) : new TClientDataSet(Owner);
        });
        Setup.Apply(*h.DataSet);
        TOutcome out;
        TListener listener;
        listener.Heard = &out.Heard;
        // The listener is attached only around the header press, so Heard holds nothing from the
        // dataset's opening or the setup.
        listener.SetDataSource(h.Grid->DataSource());
        h.Grid->SetOnSelectionChange([&](TObject*) { out.RaisedAt.push_back(h.DataSet->RecNo()); });
        Click(h.W(), CellCenter(*h.Grid, 0, 0));
        listener.SetDataSource(nullptr);
        const TBookmarkList& list = *h.Grid->SelectedRows();
        for (int i = 0; i < list.Count(); ++i)
            out.Ticks.push_back(list.Items(i).Raw());
        out.RecNo = h.DataSet->RecNo();
        out.FirstRecord = h.Grid->DataLink()->FirstRecord();
        out.Eof = h.DataSet->Eof();
        // Every record the dataset shows, after its filter or deletions, must be ticked.
        EXPECT_EQ(int(out.Ticks.size()), h.DataSet->RecordCount());
        return out;
    };
    for (const TSetup& setup : setups) {
        SCOPED_TRACE(setup.Name);
        // Both runs use the same setup on fresh harnesses, so any difference comes from the kind
        // of dataset alone.
        const TOutcome walked = run(true, setup), ran = run(false, setup);
        EXPECT_EQ(ran.Ticks, walked.Ticks);
        EXPECT_EQ(ran.RaisedAt, walked.RaisedAt);
        EXPECT_EQ(ran.Heard, walked.Heard);
        EXPECT_EQ(ran.RecNo, walked.RecNo);
        EXPECT_EQ(ran.FirstRecord, walked.FirstRecord);
        EXPECT_EQ(ran.Eof, walked.Eof);
    }
}

TEST(TicksheetGestures, BookmarkFaultsInEveryGestureLeaveTheGridWhole)
{
    // Whichever call of Bookmark fails, during a box press, a header toggle or
    // the paint after them, the grid and dataset stay consistent.
    for (int k = 1; k <= 12; ++k) {
        TFaultyDataSet* faulty = nullptr;
        H h(GeneratedEmployees(5), DemoOptions, 0,
            [&](TComponent* Owner) { return faulty = new TFaultyDataSet(Owner); });
        h.GoTo(2);
        const QPoint box3 = h.At(3, 0), cell5 = h.At(5, 2); // the helpers read bookmarks too
        // Arming happens after box3 and cell5 are read, so the calls those helpers make to
        // Bookmark are not counted.
        faulty->Arm(TFaultyDataSet::fBookmark, k);
        const auto boxes = AnswerBoxes([&] {
            Click(h.W(), box3);
            Click(h.W(), CellCenter(*h.Grid, 0, 0));
            h.Grid->Widget()->repaint();
            QApplication::processEvents(); // a paint reports its error once it is over
        });
        faulty->Arm(TFaultyDataSet::fNone, 0);
        EXPECT_EQ(boxes.size(), 1u) << k; // every k falls in one of the three
        for (const TShownBox& b : boxes)
            EXPECT_EQ(b.Text.toStdString(), "Injected fault on call " + std::to_string(k) + ".") << k;
        EXPECT_FALSE(h.DataSet->ControlsDisabled()) << k;
        EXPECT_EQ(h.DataSet->RecordCount(), 5) << k;
        // After the fault, the dataset's active index matches the cursor's record, zero-based
        // against one-based.
        EXPECT_EQ(h.DataSet->ActiveIndex(), h.DataSet->RecNo() - 1) << k; // no row is left pointed at
        // The next gesture works: a press on a data cell leaves that row alone.
        Click(h.W(), cell5);
        // A press on record 5's data cell replaces whatever the failed gestures left ticked with
        // record 5 alone.
        EXPECT_EQ(h.Selected(), (std::vector<int>{5})) << k;
        EXPECT_EQ(h.Current(), 5) << k;
    }
}

namespace {
using G = TGesture<TTicksheet>;

// One event case: the records ticked first, the gestures sent in order, and how many selection
// events they must raise in total.
struct EventCase {
    const char* Name;
    std::vector<int> SelectedBefore;
    std::vector<G> Gestures;
    int Raised;
};

void PrintTo(const EventCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// Wraps any code as a named gesture, so that cases can change the selection or the dataset
// directly and not only through input.
G Program(const char* Name, std::function<void(TGridView<TTicksheet>&)> Send)
{
    return {Name, std::move(Send)};
}
} // namespace

class SelectionEvent : public testing::TestWithParam<EventCase> {};

// The handler also checks that each event names the grid itself as its sender.
TEST_P(SelectionEvent, IsRaisedOncePerChangeAndNeverWithoutOne)
{
    const EventCase& c = GetParam();
    H h(GeneratedEmployees(5));
    h.Select(c.SelectedBefore, 1);
    int raised = 0;
    h.Grid->SetOnSelectionChange([&](TObject* Sender) {
        EXPECT_EQ(Sender, h.Grid);
        ++raised;
    });
    for (const G& g : c.Gestures)
        g.Send(h);
    EXPECT_EQ(raised, c.Raised);
}

// Gestures that change nothing, such as Down, Escape, a title press or a right press with no
// resulting change, must raise nothing. A header double-click counts two, because each click
// toggles the header once.
INSTANTIATE_TEST_SUITE_P(
    Gestures, SelectionEvent,
    testing::Values(
        EventCase{"BoxPress", {}, {PressRow<TTicksheet>(2, 0)}, 1},
        EventCase{"BoxDoubleClickTogglesOnce", {}, {DoubleRow<TTicksheet>(2, 0)}, 1},
        EventCase{"CellPressReplacesTheSelection", {1, 2}, {PressRow<TTicksheet>(3, 2)}, 1},
        EventCase{"HeaderSelectsAllOnce", {}, {PressCell<TTicksheet>(0, 0)}, 1},
        EventCase{"HeaderKeepsTheCurrentOnce", {1, 2}, {PressCell<TTicksheet>(0, 0)}, 1},
        EventCase{"HeaderDoubleClickTogglesTwice",
                  {},
                  {G{"header double", [](TGridView<TTicksheet>& V) { DoubleClick(V.W(), CellCenter(*V.Grid, 0, 0)); }}},
                  2},
        EventCase{"Space", {}, {PressKey<TTicksheet>(Qt::Key_Space)}, 1},
        EventCase{"DownClears", {1, 2}, {PressKey<TTicksheet>(Qt::Key_Down)}, 1},
        EventCase{"DownWithNothingSelected", {}, {PressKey<TTicksheet>(Qt::Key_Down)}, 0},
        EventCase{"ShiftDownSelectsTwoRowsOnce", {}, {PressKey<TTicksheet>(Qt::Key_Down, Qt::ShiftModifier)}, 1},
        EventCase{"EscapeWithNothingSelected", {}, {PressKey<TTicksheet>(Qt::Key_Escape)}, 0},
        EventCase{"TitlePress", {1, 2}, {PressCell<TTicksheet>(2, 0)}, 0},
        EventCase{"RightPress", {1, 2}, {PressRow<TTicksheet>(4, 1, Qt::RightButton)}, 0},
        EventCase{"CtrlDeleteOnce", {2, 3}, {DeleteConfirmed<TTicksheet>()}, 1},
        EventCase{"ByProgram",
                  {},
                  {Program("program",
                           [](TGridView<TTicksheet>& V) {
                               V.Grid->SelectedRows()->SetCurrentRowSelected(true);
                               // The second call finds the row already ticked, so only the first
                               // raises an event.
                               V.Grid->SelectedRows()->SetCurrentRowSelected(true); // no change
                           })},
                  1},
        // Changes made while the controls are disabled are told once, when they come back.
        EventCase{"ByProgramWithControlsDisabled",
                  {1},
                  {Program("disabled",
                           [](TGridView<TTicksheet>& V) {
                               // A clear followed by ticking every record makes several changes
                               // inside the guard, yet the case expects a single event.
                               TDisableControlsGuard disabled(*V.DataSet);
                               V.Grid->SelectedRows()->Clear();
                               for (V.DataSet->First(); !V.DataSet->Eof(); V.DataSet->Next())
                                   V.Grid->SelectedRows()->SetCurrentRowSelected(true);
                           })},
                  1},
        EventCase{"NothingChangedWithControlsDisabled",
                  {1},
                  {Program("disabled",
                           [](TGridView<TTicksheet>& V) {
                               // Only the cursor moves while the controls are disabled, so the
                               // guard's end has no change to tell.
                               TDisableControlsGuard disabled(*V.DataSet);
                               V.DataSet->Last();
                           })},
                  0},
        EventCase{
            "ClosingEmptiesTheList", {1}, {Program("close", [](TGridView<TTicksheet>& V) { V.DataSet->Close(); })}, 1},
        // Told as it closes, though the controls are disabled: the dataset
        // sends no news of them while it is closed.
        EventCase{"ClosingWithControlsDisabled",
                  {1},
                  {Program("close disabled",
                           [](TGridView<TTicksheet>& V) {
                               TDisableControlsGuard disabled(*V.DataSet);
                               V.DataSet->Close();
                           })},
                  1},
        EventCase{"DeletingTheSelectionWithControlsDisabled",
                  {1, 2},
                  {Program("disabled",
                           [](TGridView<TTicksheet>& V) {
                               // Record 4 is ticked and then the selected records 1, 2 and 4 are
                               // deleted, all inside the guard, for one event in all.
                               TDisableControlsGuard disabled(*V.DataSet);
                               V.GoTo(4);
                               V.Grid->SelectedRows()->SetCurrentRowSelected(true);
                               V.Grid->SelectedRows()->Delete();
                           })},
                  1},
        EventCase{"ReopeningWithNothingSelected", {}, {Reopen<TTicksheet>()}, 0}),
    [](const testing::TestParamInfo<EventCase>& info) { return std::string(info.param.Name); });

TEST(SelectionEvent, ASelectAllOfManyRecordsRaisesItOnce)
{
    // In the storage's order, and sorted backwards, so that the bookmarks
    // come in no order.
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "in the storage's order");
        // With 2000 records, one header press must tick every record and raise exactly one event.
        H h(GeneratedEmployees(2000));
        if (sorted)
            h.DataSet->SetSort(h.DataSet->FieldByName("LastName")->Index(), true);
        int raised = 0;
        h.Grid->SetOnSelectionChange([&](TObject*) { ++raised; });
        Click(h.W(), CellCenter(*h.Grid, 0, 0));
        TBookmarkList& list = *h.Grid->SelectedRows();
        ASSERT_EQ(list.Count(), 2000);
        EXPECT_EQ(raised, 1);
        std::vector<int> records(2000);
        // Records fills the array and returns how many it wrote; the vector is cut to that count
        // before it is compared.
        records.resize(std::size_t(list.Records(records.data())));
        std::vector<int> every(2000);
        std::iota(every.begin(), every.end(), 0);
        // Matching 0 to 1999 in order shows that each record appears once and in ascending order,
        // even when the dataset is sorted backwards.
        EXPECT_EQ(records, every);
    }
}

TEST(TicksheetEmbedding, AGridInAQtLayoutGoesWithItsQtParent)
{
    // The grid is owned by a plain component, while its widget is placed into a Qt parent's
    // layout.
    TComponent owner(nullptr);
    TClientDataSet* ds = OpenDataSet(&owner, GeneratedEmployees(3));
    auto* source = new TDataSource(&owner);
    source->SetDataSet(ds);
    auto* grid = new TTicksheet(&owner);
    grid->SetDataSource(source);
    int raised = 0;
    grid->SetOnSelectionChange([&](TObject*) { ++raised; });
    grid->SelectedRows()->SetCurrentRowSelected(true);
    ASSERT_EQ(raised, 1);
    {
        QWidget parent;
        auto* layout = new QVBoxLayout(&parent);
        layout->addWidget(grid->Widget());
        parent.show();
        QApplication::processEvents();
    }                                     // the Qt parent deletes the grid's widget, and with it the grid
    // Only the grid has left the owner's components, so the owner does not delete it a second time
    // at the end of the test.
    EXPECT_EQ(owner.ComponentCount(), 2); // the dataset and the data source are left
    EXPECT_EQ(raised, 1);                 // no event from a grid going away
    ds->Close();
}

// A change told as the dataset closed is not told again by a later change of the records.
TEST(SelectionEvent, ClosingWithControlsDisabledLeavesNothingToTellLater)
{
    H h(GeneratedEmployees(5));
    h.Select({1, 2}, 1);
    int raised = 0;
    h.Grid->SetOnSelectionChange([&](TObject*) { ++raised; });
    {
        // Inside the guard, moving to record 3, ticking it and closing the dataset raise only the
        // one event at the close.
        TDisableControlsGuard disabled(*h.DataSet);
        h.GoTo(3);
        h.Grid->SelectedRows()->SetCurrentRowSelected(true); // held back
        h.DataSet->Close();
    }
    EXPECT_EQ(raised, 1);
    raised = 0;
    // Reopening, going to the last record and deleting it raise nothing, so the tick held back
    // before the close is not told later.
    h.DataSet->Open();
    h.DataSet->Last();
    h.DataSet->Delete();
    EXPECT_EQ(raised, 0);
}

// A grid whose widget is in its owner's Qt layout, or in that of a control
// made later under the same owner, is deleted once when the owner goes.
TEST(TicksheetEmbedding, AGridInALayoutOfItsOwnersGoesOnce)
{
    for (const bool inForm : {true, false}) {
        SCOPED_TRACE(inForm ? "the owner's layout" : "a later panel's layout");
        // The owner is either a form, whose own widget hosts the layout, or a plain component,
        // with a TPanel made under it to host the layout.
        TComponent* owner = inForm ? new TForm(nullptr) : new TComponent(nullptr);
        auto* grid = new TTicksheet(owner);
        QWidget* host = inForm ? static_cast<TForm*>(owner)->Widget() : (new TPanel(owner))->Widget();
        (new QVBoxLayout(host))->addWidget(grid->Widget());
        // A QPointer becomes null once its widget is deleted, which shows that deleting the owner
        // removed the grid's widget.
        const QPointer<QWidget> widget = grid->Widget();
        delete owner;
        EXPECT_TRUE(widget.isNull());
    }
}

// Data going away is no change of the selection to act on: a handler that
// reads the dataset is not called while the dataset or its source goes.
TEST(SelectionEvent, NoneWhileTheDataGoes)
{
    struct Case {
        const char* Name;
        // DataOwner is passed by reference so that the first case can set it to null, which makes
        // the later delete of dataOwner do nothing.
        std::function<void(TComponent*& DataOwner, TClientDataSet* DataSet, TDataSource* Source)> Destroy;
    };
    for (const Case& c : {Case{"the data's owner",
                               [](TComponent*&O, TClientDataSet*, TDataSource*) { delete std::exchange(O, nullptr); }},
                          Case{"the dataset", [](TComponent*&, TClientDataSet*D, TDataSource*) { delete D; }},
                          Case{"the data source", [](TComponent*&, TClientDataSet*, TDataSource*S) { delete S; }}}) {
        SCOPED_TRACE(c.Name);
        TComponent gridOwner(nullptr);
        TComponent* dataOwner = new TComponent(nullptr);
        TClientDataSet* ds = OpenDataSet(dataOwner, GeneratedEmployees(3));
        auto* source = new TDataSource(dataOwner);
        source->SetDataSet(ds);
        auto* grid = new TTicksheet(&gridOwner);
        grid->SetDataSource(source);
        grid->SelectedRows()->SetCurrentRowSelected(true);
        int raised = 0;
        // The handler reads a bookmark, which raises once the dataset is closed, so any call while
        // the data goes would also show up as an error.
        grid->SetOnSelectionChange([&](TObject*) {
            ++raised;
            (void)ds->Bookmark(); // raises once the dataset is closed
        });
        c.Destroy(dataOwner, ds, source);
        EXPECT_EQ(raised, 0);
        // After the data goes, the grid's list is empty and its link is inactive, yet no event was
        // raised.
        EXPECT_EQ(grid->SelectedRows()->Count(), 0);
        EXPECT_FALSE(grid->DataLink()->Active());
        delete dataOwner;
    }
}

// One grid's failing handler does not keep the news from the others: each
// drops the deleted record, and the error then reaches the caller.
TEST(SelectionEvent, ARaisingHandlerLeavesTheOtherGridsInformed)
{
    TComponent owner(nullptr);
    TClientDataSet* ds = OpenDataSet(&owner, GeneratedEmployees(3));
    auto* source = new TDataSource(&owner);
    source->SetDataSet(ds);
    auto* first = new TTicksheet(&owner);
    auto* second = new TTicksheet(&owner);
    // Both grids tick the last record, so deleting it changes both selections.
    ds->Last();
    for (TTicksheet* grid : {first, second}) {
        grid->SetDataSource(source);
        grid->SelectedRows()->SetCurrentRowSelected(true);
    }
    first->SetOnSelectionChange([](TObject*) { throw EInvalidOperation("the first grid's handler failed"); });
    // The first grid's handler throws during Delete; the error reaches the caller, yet both lists
    // have already dropped the record.
    EXPECT_THROW(ds->Delete(), EInvalidOperation);
    EXPECT_EQ(first->SelectedRows()->Count(), 0);
    EXPECT_EQ(second->SelectedRows()->Count(), 0);
}

TEST(SelectionEvent, AFormDescriptionBindsItsHandler)
{
    TTickForm form(nullptr);
    // The description creates DBGrid1 on the form and binds its OnSelectionChange to the form's
    // DBGrid1SelectionChange by name.
    ReadComponent(form, "object TickForm: TTickForm\n"
                        "  object DBGrid1: TDBGrid\n"
                        "    Options = [dgTitles, dgIndicator, dgMultiSelect]\n"
                        "    OnSelectionChange = DBGrid1SelectionChange\n"
                        "  end\n"
                        "end\n");
    ASSERT_NE(form.DBGrid1, nullptr);
    auto* source = new TDataSource(&form);
    source->SetDataSet(OpenDataSet(&form, GeneratedEmployees(3)));
    form.DBGrid1->SetDataSource(source);
    form.DBGrid1->SelectedRows()->SetCurrentRowSelected(true);
    // One tick through the grid's list reaches the bound method exactly once.
    EXPECT_EQ(form.Changes, 1);
}

namespace {

// Notes the grid rows each repaint draws.
class TCountingGrid : public TTicksheet {
public:
    using TTicksheet::TTicksheet;
    // The grid rows DrawCell was called for since the test last cleared this set.
    std::set<int> Drawn;

protected:
    // Notes the row before drawing, so a row counts as repainted even when only some of its cells
    // are drawn.
    void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override
    {
        Drawn.insert(ARow);
        TTicksheet::DrawCell(ACol, ARow, ARect, AState);
    }
};

// One repaint case: the gestures sent, and the grid rows they must repaint.
struct RepaintCase {
    const char* Name;
    std::vector<TGesture<TCountingGrid>> Gestures;
    // The grid rows that must be drawn, the others drawn at most where they
    // share a grid line with one of them; empty for all rows.
    std::set<int> Drawn;
};

void PrintTo(const RepaintCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

} // namespace

class CursorRepaint : public testing::TestWithParam<RepaintCase> {};

// Ten rows shown of 50 records, the cursor on the first, EmpNo 1 selected.
TEST_P(CursorRepaint, RepaintsOnlyTheRowsThatChanged)
{
    const RepaintCase& c = GetParam();
    // 50 records with 10 rows shown, and DemoOptions as in the other tests.
    TGridHarness<TCountingGrid> h(GeneratedEmployees(50), DemoOptions, 10);
    h.Select({1}, 1);
    // Pending paints from setting up are run first and then forgotten, so Drawn holds only what
    // the gestures cause.
    QApplication::processEvents();
    h.Grid->Drawn.clear();
    for (const auto& g : c.Gestures)
        g.Send(h);
    // The gestures' repaints are queued, so they run here before Drawn is read.
    QApplication::processEvents();
    const std::set<int>& drawn = h.Grid->Drawn;
    if (c.Drawn.empty()) {
        EXPECT_EQ(int(drawn.size()), h.Grid->RowCount());
        return;
    }
    for (int row : c.Drawn)
        EXPECT_TRUE(drawn.count(row)) << "row " << row << " was not repainted";
    // A row outside the expected set is tolerated only next to an expected row; for an expected
    // set of {1, 3}, rows 0 to 4 may be drawn but not row 5.
    for (int row : drawn)
        EXPECT_TRUE(c.Drawn.count(row) || c.Drawn.count(row - 1) || c.Drawn.count(row + 1))
            << "row " << row << " was repainted";
}

// Moves that touch only some rows list them; scrolling, or clearing a selection of several rows,
// must repaint every row.
INSTANTIATE_TEST_SUITE_P(
    Moves, CursorRepaint,
    testing::Values(RepaintCase{"BoxPressRepaintsTheOldAndTheNewRow", {PressCell<TCountingGrid>(0, 3)}, {1, 3}},
                    RepaintCase{"SpaceRepaintsItsRow", {PressKey<TCountingGrid>(Qt::Key_Space)}, {1}},
                    RepaintCase{"DownWithNothingSelected",
                                {PressKey<TCountingGrid>(Qt::Key_Space), PressKey<TCountingGrid>(Qt::Key_Down)},
                                {1, 2}},
                    // Moving the window shows other records in every row.
                    RepaintCase{
                        "ScrollingRepaintsEverything", {PressKey<TCountingGrid>(Qt::Key_End, Qt::ControlModifier)}, {}},
                    // Down clears the selection: every selected row changes.
                    RepaintCase{"ClearingRepaintsEverything", {PressKey<TCountingGrid>(Qt::Key_Down)}, {}}),
    [](const testing::TestParamInfo<RepaintCase>& info) { return std::string(info.param.Name); });
