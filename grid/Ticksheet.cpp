/*
 * Paints and drives a data grid whose indicator column holds a check box per row, ticked while
 * that row's bookmark is in SelectedRows, with a header box in the top-left cell. DrawCell paints
 * the boxes; the mouse, key and toggle methods each run inside Gesture. Gesture counts nesting so
 * that SelectionChanged only flags changes while one runs, and the outermost gesture raises
 * OnSelectionChange once, then calls GestureEnded. The public select methods call OpenDataSet
 * before their gesture starts, so a closed dataset raises without starting one.
 */
#include "Ticksheet.h"

#include "Windows.h"

namespace Ticksheet {

using namespace Vcl;

namespace {
constexpr int CheckboxColumnWidth = 24;
constexpr int CheckboxSize = 14;
// Indexed by TCheckBoxState, so the order must match the enum: unchecked, checked, then checked
// and inactive for grayed.
constexpr UINT CheckboxFlags[] = {DFCS_BUTTONCHECK, DFCS_BUTTONCHECK | DFCS_CHECKED,
                                  DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE};
} // namespace

TTicksheet::TTicksheet(TComponent* AOwner) : Vcl::TDBGrid(AOwner)
{
    SetMultiSelectCheckbox(true);
}

void TTicksheet::SetMultiSelectCheckbox(bool Value)
{
    FMultiSelectCheckbox = Value;
    Invalidate();
}

void TTicksheet::SetColumnAttributes()
{
    Vcl::TDBGrid::SetColumnAttributes();
    // Column 0 is the check-box column only when the indicator is shown.
    if (Options() & dgIndicator)
        SetColWidths(0, CheckboxColumnWidth);
}

void TTicksheet::SetEmptyRowBox(bool Value)
{
    FEmptyRowBox = Value;
    Invalidate();
}

void TTicksheet::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState)
{
    // Whether the data link's active record, pointed at this row, is selected.
    const auto IsRowSelected = [this]() {
        // Bookmark() reads the active record, which the caller has pointed at the painted row.
        if (!(Options() & dgMultiSelect) || !DataLink()->Active())
            return false;
        int index;
        return SelectedRows()->Find(DataLink()->DataSource()->DataSet()->Bookmark(), index);
    };

    // While loading, only the background is filled, without touching the data link.
    if (ComponentState() & csLoading) {
        Canvas()->Brush.Color = Color();
        Canvas()->FillRect(ARect);
        return;
    }
    TRect r = ARect;
    // Data row index: with titles, ARow 1 is record row 0 and ARow 0 gives -1, the title row.
    const int row = Options() & dgTitles ? ARow - 1 : ARow;
    // Negative only for the indicator column: with IndicatorOffset 1, ACol 0 gives -1.
    const int col = ACol - IndicatorOffset();
    const bool lines = (Options() & dgColLines) && (Options() & dgRowLines);
    // Shrinks fixed cells by a pixel so the raised edges drawn at the end fit around the box.
    if ((AState & gdFixed) && lines)
        InflateRect(r, -1, -1);
    // Every non-fixed cell and every fixed cell of a data column is left to the base grid.
    if (!(AState & gdFixed) || col >= 0) {
        Vcl::TDBGrid::DrawCell(ACol, ARow, r, AState);
        return;
    }

    // An indicator cell: the base grid's row markers never appear here.
    Canvas()->Brush.Color = FixedColor();
    Canvas()->FillRect(r);
    if (row < 0) {
        DrawTitleCheckbox();
        return;
    }
    // An open but empty dataset shows a box on its blank row only under FEmptyRowBox.
    if (DataLink()->Active() && (FEmptyRowBox || !DataLink()->DataSet()->IsEmpty())) {
        bool selected;
        {
            // The guard restores the active record when the block ends, so painting does not leave
            // it on this row.
            TActiveRecordGuard guard(*DataLink());
            DataLink()->SetActiveRecord(row);
            selected = IsRowSelected();
        }
        DrawCheckBox(r, selected ? cbChecked : cbUnchecked);
    }
    if (lines) {
        // Grows r back to the full cell before drawing its raised edges.
        InflateRect(r, 1, 1);
        DrawEdge(Canvas()->Handle(), &r, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
        DrawEdge(Canvas()->Handle(), &r, BDR_RAISEDINNER, BF_TOPLEFT);
    }
}

void TTicksheet::DrawCheckBox(const TRect& R, TCheckBoxState State)
{
    // Centres the box: a cell 0..24 wide gives left = 0 + 12 - 7 = 5, a box from 5 to 19.
    const int left = R.Left + (R.Right - R.Left) / 2 - CheckboxSize / 2;
    const int top = R.Top + (R.Bottom - R.Top) / 2 - CheckboxSize / 2;
    TRect box = Rect(left, top, left + CheckboxSize, top + CheckboxSize);
    DrawFrameControl(Canvas()->Handle(), &box, DFC_BUTTON, CheckboxFlags[State]);
}

TTicksheet::TCheckBoxState TTicksheet::TitleCheckState() const
{
    if (!DataLink()->Active())
        return cbUnchecked;
    const int selected = SelectedRows()->Count();
    // All records ticked gives checked, which includes 0 of 0; of 42 records, 3 ticked gives
    // grayed and 1 gives unchecked.
    if (DataLink()->DataSource()->DataSet()->RecordCount() == selected)
        return cbChecked;
    return selected >= 2 ? cbGrayed : cbUnchecked;
}

void TTicksheet::DrawTitleCheckbox()
{
    if (!FMultiSelectCheckbox)
        return;
    DrawCheckBox(Rect(0, 0, ColWidths(0), RowHeights(0)), TitleCheckState());
}

bool TTicksheet::CheckboxGesturesEnabled() const
{
    return (Options() & dgMultiSelect) && FMultiSelectCheckbox && DataLink()->Active();
}

void TTicksheet::SelectionChanged(int Record)
{
    Vcl::TDBGrid::SelectionChanged(Record);
    if (SelectionNewsHeld())
        return;
    // Inside a gesture the change is only flagged; Gesture raises the event once at its end.
    if (FGestureDepth > 0)
        FChangedInGesture = true;
    else if (FOnSelectionChange)
        FOnSelectionChange(this);
}

template <class F> void TTicksheet::Gesture(F&& Handle)
{
    // Depth lets gestures nest, for example ToggleHeader's around ToggleAll, with only the
    // outermost telling.
    ++FGestureDepth;
    // Runs when Handle returns or throws.
    const TFinally end([this] {
        if (--FGestureDepth > 0)
            return;
        // Declared before the event is raised, so GestureEnded runs even if the handler throws.
        const TFinally ended([this] { GestureEnded(); });
        if (!FChangedInGesture)
            return;
        // Cleared before the handler runs, so a throwing handler leaves no flag for the next
        // gesture.
        FChangedInGesture = false;
        if (FOnSelectionChange)
            FOnSelectionChange(this);
    });
    Handle();
}

void TTicksheet::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    Gesture([&] {
        // A press in the check-box column toggles its row, as Ctrl+press does.
        if (Button == mbLeft && CheckboxGesturesEnabled() && MouseCoord(X, Y).X == 0)
            Shift |= ssCtrl;
        Vcl::TDBGrid::MouseDown(Button, Shift, X, Y);
        if (FMultiSelectCheckbox)
            DrawTitleCheckbox();
    });
}

void TTicksheet::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    Gesture([&] {
        Vcl::TDBGrid::MouseUp(Button, Shift, X, Y);
        if (FMultiSelectCheckbox && MouseCoord(X, Y) == TGridCoord{0, 0})
            ToggleAll();
    });
}

void TTicksheet::KeyDown(Word& Key, TShiftState Shift)
{
    Gesture([&] {
        Vcl::TDBGrid::KeyDown(Key, Shift);
        // Space toggles the current row without touching the others; Ctrl+A
        // selects every row, as the header box does.
        if (Key == VK_SPACE && CheckboxGesturesEnabled())
            SelectedRows()->SetCurrentRowSelected(!SelectedRows()->CurrentRowSelected());
        else if (Key == 'A' && (Shift & ssCtrl) && CheckboxGesturesEnabled())
            SelectAll();
        if (FMultiSelectCheckbox)
            DrawTitleCheckbox();
    });
}

void TTicksheet::ToggleRecord(int Record)
{
    Gesture([&] {
        // A position outside the records changes nothing, yet still ends as a gesture.
        if (!CheckboxGesturesEnabled() || Record < 0 || Record >= AccessibleRecordCount())
            return;
        // Moves the cursor to the record so that toggling the current row toggles it.
        MoveToIndex(Record);
        SelectedRows()->SetCurrentRowSelected(!SelectedRows()->CurrentRowSelected());
        DrawTitleCheckbox();
    });
}

void TTicksheet::ToggleHeader()
{
    Gesture([&] { ToggleAll(); });
}

void TTicksheet::ToggleAll()
{
    if (!CheckboxGesturesEnabled())
        return;
    // With 3 ticked, only the current row stays ticked; with 0 or 1, every record is ticked.
    if (SelectedRows()->Count() >= 2) {
        SelectedRows()->Clear();
        SelectedRows()->SetCurrentRowSelected(true);
    } else {
        SelectAll();
    }
    DrawTitleCheckbox();
}

TDataSet& TTicksheet::OpenDataSet() const
{
    if (!DataLink()->Active())
        throw EDatabaseError("Cannot perform this operation on a closed dataset");
    return *DataLink()->DataSet();
}

void TTicksheet::SelectAllRecords()
{
    // Called only for its exception, before the gesture begins.
    OpenDataSet();
    Gesture([&] {
        SelectAll();
        DrawTitleCheckbox();
    });
}

void TTicksheet::SetRecordSelected(int Record, bool Value)
{
    Gesture([&] {
        SelectedRows()->SetSelected(OpenDataSet().BookmarkAt(Record), Value);
        DrawTitleCheckbox();
    });
}

void TTicksheet::SetRecordsSelected(const std::vector<int>& Records, bool Value)
{
    TDataSet& ds = OpenDataSet();
    Gesture([&] {
        {
            // Controls come back on when this block ends, before the header box is drawn.
            const TDisableControlsGuard quiet(ds);
            for (const int record : Records)
                SelectedRows()->SetSelected(ds.BookmarkAt(record), Value);
        }
        DrawTitleCheckbox();
    });
}

std::string TTicksheet::HintAt(int X, int Y, TRect& Area)
{
    const TGridCoord cell = MouseCoord(X, Y);
    if (!(Options() & dgCellHints) || cell.X != 0 || !IndicatorChecksRows() || !DataLink()->Active())
        return TDBGrid::HintAt(X, Y, Area);
    // Counted from the top shown row; FirstRecord is added below for the data link's record.
    const int record = cell.Y - TitleOffset();
    Area = CellRect(cell.X, cell.Y);
    // An empty hint when the header box is off, which HeaderCheckState gives as -1.
    if (record < 0)
        return HeaderCheckState() < 0 ? std::string()
                                      : "Select all (" + std::to_string(SelectedRows()->Count()) + " of " +
                                            std::to_string(AccessibleRecordCount()) + " ticked)";
    if (record >= DataLink()->RecordCount() || !CheckboxGesturesEnabled())
        return {};
    return RecordSelected(DataLink()->FirstRecord() + record) ? "Untick this row" : "Tick this row";
}

void TTicksheet::SelectAll()
{
    TDataSet& ds = *DataLink()->DataSource()->DataSet();
    // Every record ticked already (none gone since): only the cursor moves.
    SelectedRows()->Refresh();
    if (SelectedRows()->Count() == ds.RecordCount()) {
        ds.First();
        return;
    }
    SelectedRows()->Clear();
    // Also when a step fails: controls back on, then the cursor on the first record.
    const TFinally first([&ds] { ds.First(); });
    // Declared after first, so it is destroyed first: controls come back on before the cursor goes
    // to the first record.
    const TDisableControlsGuard disabled(ds);
    ds.First();
    // The dataset hands the bookmarks in runs where it can; the cursor then
    // goes where the walk would leave it, past the last record.
    if (SelectedRows()->SelectShown()) {
        ds.MoveBy(ds.RecordCount());
        return;
    }
    // Otherwise each record is ticked by walking the cursor through the dataset.
    for (; !ds.Eof(); ds.Next())
        SelectedRows()->SetCurrentRowSelected(true);
}

} // namespace Ticksheet
