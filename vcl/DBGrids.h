// The data-aware grid: one column per field, rows over the data link's
// window of buffered records, the selection list, and the gestures that
// move the cursor and change the selection.
#pragma once

#include "BookmarkList.h"
#include "DB.h"
#include "Grids.h"

#include <QImage>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

namespace Vcl {

// What a data cell looks like beyond its text, as the grid paints it.
struct TCellLook {
    bool Highlighted;     // the cell shows the selection's colours
    TColor Color;         // its background
    TAlignment Alignment; // of its text
    TFont* Font;          // the canvas font its text is drawn in, its colour too
    QImage Icon;          // drawn at its left, before the text; none when null
    bool Wrapped = false; // its text broken into lines at word boundaries, as many as fit
};

class TGridEditor;

// Makes a grid's in-place editor for a cell and writes its value, in place
// of the grid's own line edit (TCustomDBGrid::SetInplaceEditor).
class TInplaceEditor {
public:
    virtual ~TInplaceEditor() = default;
    // The editor of data column Column of the current record, a child of
    // Parent over Cell, showing the value; null when the cell is not to be
    // edited.
    virtual QWidget* Create(QWidget* Parent, int Column, const TRect& Cell) = 0;
    // Writes Editor's value; raises when it is refused.
    virtual void Commit(QWidget* Editor, int Column) = 0;
};

class TCustomDBGrid : public TCustomGrid, public IBookmarkListOwner {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(TDBGridOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(TFont* TitleFont READ TitleFont)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(TNotifyEvent OnDblClick READ OnDblClick WRITE SetOnDblClick)

public:
    enum TDBGridOption {
        dgEditing = 0x0001,
        dgAlwaysShowEditor = 0x0002,
        dgTitles = 0x0004,
        dgIndicator = 0x0008,
        dgColumnResize = 0x0010,
        dgColLines = 0x0020,
        dgRowLines = 0x0040,
        dgTabs = 0x0080,
        dgRowSelect = 0x0100,
        dgAlwaysShowSelection = 0x0200,
        dgConfirmDelete = 0x0400,
        dgCancelOnExit = 0x0800,
        dgMultiSelect = 0x1000,
        // A click on a data column's title sorts by it: ascending, then
        // descending, then in the dataset's own order again.
        dgTitleSort = 0x2000,
        // A double click on a title's right border fits the column to its text.
        dgColumnAutoFit = 0x4000,
        // Resting the pointer on a clipped cell shows its whole text.
        dgCellHints = 0x8000,
        // Cells show what they hold: a Null in dimmed italics ("NULL", or
        // the text it was read from, "NA"), apart from an empty text; a
        // line break as "⏎" and another control character as its
        // picture; numbers with every digit (or as they were read), dates
        // in ISO 8601 with four-digit years and their seconds. Copies and
        // the filter take the values' texts in the same forms.
        dgExactValues = 0x10000,
        // The selection changes only by the gestures that tick rows (Ctrl
        // or a box with a press, Shift with an arrow, Escape, and those of
        // a check-box grid): a plain press, the arrow, page and Home/End
        // keys and Tab move the cursor and leave the selection as it is.
        dgKeepSelection = 0x20000,
    };
    Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
    Q_FLAG(TDBGridOptions)

    ~TCustomDBGrid() override;

    TDataSource* DataSource() const { return FDataLink->DataSource(); }
    void SetDataSource(TDataSource* Value);
    TDataLink* DataLink() const { return FDataLink.get(); }
    TBookmarkList* SelectedRows() { return &FSelectedRows; }
    const TBookmarkList* SelectedRows() const { return &FSelectedRows; }

    TDBGridOptions Options() const { return FOptions; }
    void SetOptions(TDBGridOptions Value);
    // 1 with dgIndicator, else 0: grid column of the first data column.
    int IndicatorOffset() const { return FOptions & dgIndicator ? 1 : 0; }
    // 1 with dgTitles, else 0: grid row of the first data row.
    int TitleOffset() const { return FOptions & dgTitles ? 1 : 0; }
    TFont* TitleFont() { return &FTitleFont; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }

    // A data column: the field it shows and its width in pixels.
    struct TColumn {
        int FieldIndex;
        int Width;
    };
    // The data columns, in display order.
    int ColumnCount() const { return int(FColumns.size()); }
    const std::vector<TColumn>& Columns() const { return FColumns; }
    // Shows Value's columns in its order and widths (a field left out is
    // not shown); ignored while the link is inactive.
    void SetColumns(std::vector<TColumn> Value);
    TField* ColumnField(int Index) const;
    int ColumnWidth(int Index) const { return FColumns.at(std::size_t(Index)).Width; }
    // Sets a data column's width in pixels (at least 1), as a drag of its title's border does.
    void SetColumnWidth(int Index, int Value);

    const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
    void SetOnDblClick(const TNotifyEvent& Value) { FOnDblClick = Value; }
    const TKeyEvent& OnKeyDown() const { return FOnKeyDown; }
    void SetOnKeyDown(const TKeyEvent& Value) { FOnKeyDown = Value; }

    bool WantTabs() const override { return FOptions & dgTabs; }

    // What assistive technology reads and does; the grid is an accessible
    // table with a row per record and a column per data column.
    // Records the grid shows rows for, 0 while the link is inactive.
    int AccessibleRecordCount() const;
    // The text the grid paints for that record (from 0) and data column.
    std::string CellText(int Record, int Column) const;
    // Puts the selected records (the current one when none is) on the
    // clipboard, in the dataset's order, as the grid shows their values: as
    // text, a tab between values and the titles first (a value holding a
    // tab or a line break, or beginning with a quote, in quotes with its
    // quotes doubled, as spreadsheets read it), and as an HTML table (a
    // line break as <br>). Ctrl+C does it.
    void CopyToClipboard() const;
    // Shows only the records where some data column's text contains Text,
    // regardless of case and accents; an empty Text shows every record. It
    // filters the dataset through its Filtered and OnFilterRecord, and
    // goes on doing so for a dataset linked later. The selection keeps
    // only records still shown.
    void SetFilterText(const std::string& Text);
    const std::string& FilterText() const { return FFilterText; }
    // The filter SetFilterText(Text) would install with the column filters
    // of now, taken apart so that other threads can find its answers for
    // the records; null when they filter nothing, or for a dataset whose
    // records other threads may not read (TDataSet::ConcurrentReads).
    class TFilterPass;
    std::shared_ptr<const TFilterPass> PrepareFilter(const std::string& Text) const;
    // SetFilterText(Text) with Answers (TDataSet::FilterAnswers), for every
    // storage record as the TFilterPass of PrepareFilter(Text) gives them
    // while the dataset and the column filters stay as they were, in place
    // of its own pass.
    void SetFilterText(const std::string& Text, TDataSet::TFilterAnswers Answers);
    // Shows, besides the filter text's, only the records whose data column's
    // text contains Text, regardless of case and accents; an empty Text
    // takes the column's filter off. A column's filter stays with its
    // field when the columns move; ClearColumnFilters takes them all off.
    void SetColumnFilter(int Column, const std::string& Text);
    std::string ColumnFilter(int Column) const;
    void ClearColumnFilters();
    // The first cell after From (X the data column, Y the record as shown;
    // Y -1 for before the first cell), row by row and in each row by the
    // columns in display order, whose text contains Search, as the filter
    // texts see it; from the first cell again past the last, From itself
    // last. Backward: the cells before From, from the last again past the
    // first (Y -1: from the last). Y is -1 when no cell holds it.
    TGridCoord FindText(const TTextSearch& Search, TGridCoord From, bool Backward) const;
    // Sorts by the data column as a click on its title does: ascending, then
    // descending, then in the dataset's own order; the current record stays
    // in view. With dgTitleSort, Ctrl+Shift+S does it for the current column.
    // A handler set with SetOnSortStep that returns true takes the click
    // over instead, to sort later with the order it works out.
    void SortStep(int Column);
    // What SortStep(Column) sets: the field (-1: the dataset's own order)
    // and whether descending.
    std::pair<int, bool> NextSort(int Column) const;
    // SortStep(Column) with Order, TDataSet::SortOrder of the field and
    // direction NextSort(Column) gives, in place of the sort's own work.
    void SortStep(int Column, std::vector<int> Order);
    void SetOnSortStep(std::function<bool(int Column)> Value) { FOnSortStep = std::move(Value); }
    // 1 when the dataset is sorted ascending by the data column's field,
    // -1 descending, 0 when not by it.
    int ColumnSort(int Column) const;
    // Sizes the data column to its title and to the widest of its texts
    // over every record, each distinct text measured once. Past MostRecords
    // records, only the records in the window and MostRecords spread evenly
    // over the others are measured.
    void FitColumn(int Column, int MostRecords = INT_MAX);
    // Clipped data and title cells show their whole text, with dgCellHints.
    std::string HintAt(int X, int Y, TRect& Area) override;
    bool RecordSelected(int Record) const;
    // The current cell: X the data column, Y the record; Y is -1 for none.
    TGridCoord CurrentCell() const;
    // Makes the record at Record (from 0, as shown) current and Column the
    // current data column, both clamped and scrolled into view, as a key
    // that moves there does, with dgKeepSelection's effect on the
    // selection: none but the end of a Shift+arrow range.
    void GoToCell(int Record, int Column);
    // Whether the indicator column shows check boxes of the rows'
    // selection, and what toggling one does; none here.
    virtual bool IndicatorChecksRows() const { return false; }
    virtual void ToggleRecord(int Record) { (void)Record; }
    // The top-left cell's check box: -1 for none (here), else 0 unchecked,
    // 1 checked, 2 mixed; and what toggling it does.
    virtual int HeaderCheckState() const { return -1; }
    virtual void ToggleHeader() {}

    // In-place editing, with dgEditing on a grid that is not ReadOnly over
    // a dataset that can change (CanEdit): F2, a double click on a data
    // cell and typing a character (not a space) open an editor over the
    // current cell, a line edit of the field's text (the typed character
    // in its place). In it Return posts the value through the dataset
    // (Edit, the field's SetAsString, Post; unchanged text posts nothing),
    // Escape drops it, Tab and Shift+Tab post and move on as on the grid
    // and edit the cell they reach, and Up, Down, Page Up and Page Down
    // post and move. Leaving the grid posts too. A value refused (by the
    // field or the storage) goes to the event exception handler and the
    // editor stays open, unless the focus left.
    enum TEditStart { esDoubleClick = 0x1, esEditKey = 0x2, esTyping = 0x4 };
    // Which gestures open the editor; all by default.
    unsigned EditStarts() const { return FEditStarts; }
    void SetEditStarts(unsigned Value) { FEditStarts = Value; }
    bool EditorMode() const;
    // Opens the editor on the current cell, as F2 does.
    void ShowEditor();
    // Posts (Keep) or drops the editor's value and closes it; false when
    // the value was refused and the editor stays open.
    bool HideEditor(bool Keep);
    // The editor, while one is open.
    QWidget* InplaceEditor() const;
    // Editor makes the editors from now on; null for the grid's own.
    void SetInplaceEditor(std::unique_ptr<TInplaceEditor> Editor);

    // IBookmarkListOwner
    void InvalidateRecord(int Record) override;
    void InvalidateAll() override { Invalidate(); }
    void SelectionChanged(int Record) override;

protected:
    explicit TCustomDBGrid(TComponent* AOwner);

    // Sizes the data columns from their titles and display widths, sets
    // their tab stops, and sets column 0 to 11 pixels with dgIndicator.
    // Called when the link becomes active and when the layout changes;
    // an override runs it first and then adjusts.
    virtual void SetColumnAttributes();

    // Titles in TitleFont, data cells in their fields' text forms with
    // selected rows highlighted, and the current-record arrow in the
    // indicator column. For data rows it points the link's active record
    // at the painted row for the time of the call.
    void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
    // Called by DrawCell for the data column Column of the active record,
    // with Look as the grid would paint it; an override may change it.
    virtual void CellLook(int Column, TCellLook& Look) const
    {
        (void)Column;
        (void)Look;
    }
    // Whether CellLook makes a row's look from the record's place (its
    // number) as well as from the record: then every row is painted again
    // when records come or go above it.
    virtual bool LookFollowsPlace() const { return false; }

    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    // Raises OnKeyDown, then acts on the key.
    void KeyDown(Word& Key, TShiftState Shift) override;
    void DblClick() override;
    void FontChanged() override;
    void DoEnter() override;

    void VerticalScrollInfo(int& Max, int& Page, int& Position) const override;
    void VerticalScrolled(int Position) override;
    void SizeChanged() override;

    // Rebuilds columns and rows from the options, the fonts and the data.
    void LayoutChanged();
    // Whether news of the selection is kept from everyone: while the grid,
    // its data source or its dataset is being destroyed.
    bool SelectionNewsHeld() const;
    // Moves the cursor to the record at Index (from 0), clamped to the records.
    void MoveToIndex(int Index);

private:
    friend class TGridEditor;
    class TGridDataLink;
    class TColumnTexts;

    void RebuildLayout();
    // Sizes the columns to their titles and their fields' display widths
    // in the fonts of this moment.
    void FitColumns();
    void LinkActiveChanged();
    void LinkDataChanged();
    // Records' values changed: repaints the rows that show them.
    void LinkRecordChanged();
    // Makes the grid follow the cursor: current row, scroll bars, and a
    // repaint of the rows that changed.
    void CursorMoved();
    // The bookmarks of the records the rows show, from the window's first.
    std::vector<TBookmark> ShownRecords() const;
    // The window's first record moved Moved records on (back when
    // negative), for the data rows from From on: the rows still shown move
    // with their records, and only the rows uncovered are painted.
    void ScrollRecords(int Moved, int From = 0);
    // Records only came, went or moved, and the rows showed the records
    // Before: the rows that show the record they showed stay, those whose
    // record moved by one distance move with it, and the rest are painted.
    void RecordsMovedInRows(const std::vector<TBookmark>& Before);
    // Scrolls the window to the current record when it is outside it.
    void ShowCurrentRecord();
    // Fits the data link's window to the rows that are visible.
    void UpdateRowCount();
    // The gestures' selection commands.
    void ClearSelection();
    // What a plain press, a cursor key or Tab does to the selection before
    // it moves: clears it, or with dgKeepSelection only ends a range.
    void LeaveRange();
    void ExtendRange(int Direction);
    void DeleteRecords();
    int CurrentIndex() const;
    // Installs the filter text's filter on the linked dataset, and takes it
    // off the dataset it was installed on.
    // Answers: the filter's for each storage record, found beforehand, or none.
    void ApplyFilter(TDataSet::TFilterAnswers Answers = {});
    void RemoveFilter();
    // Filters the dataset by the filter text and the column filters, or
    // stops filtering when there are none, and tells assistive technology.
    void Refilter(TDataSet::TFilterAnswers Answers = {});
    struct TColumnFilter;
    // Whether a record passes Filter (null: every record) in one of
    // Columns and each of Filters in its field, as the grid's filter tests
    // them: Found(Search, Slot, FieldIndex) tests the field's text, cached
    // by Slot. Fields from FieldCount on are not tested.
    template <class F>
    static bool Passes(const TTextSearch* Filter, const std::vector<TColumn>& Columns,
                       const std::vector<TColumnFilter>& Filters, int FieldCount, F Found);
    // The small arrow of a sorted title at the right of R; returns R less its room.
    TRect DrawSortArrow(const TRect& R, bool Ascending);
    // The text of data column Column in the active record as dgExactValues
    // shows it; Null tells whether the value is Null.
    std::string ExactText(int Column, bool& Null) const;

    std::unique_ptr<TDataLink> FDataLink;              // a TGridDataLink
    mutable std::unique_ptr<TColumnTexts> FShownTexts; // the texts painted with dgExactValues
    TBookmarkList FSelectedRows;
    TDBGridOptions FOptions;
    TFont FTitleFont;
    bool FReadOnly = false;
    std::vector<TColumn> FColumns;
    TNotifyEvent FOnDblClick;
    TKeyEvent FOnKeyDown;
    bool FInLayout = false;
    int FShownFirstRecord = -1; // the window's first record the rows were last repainted for
    // The records the rows were last repainted for.
    std::vector<TBookmark> FShownRecords;

    bool FRangeActive = false; // a Shift+arrow range is in progress
    TBookmark FRangeAnchor;    // the record it started from
    int FSizingCol = -1;       // column whose border is being dragged
    int FSizingStartX = 0;
    int FSizingStartWidth = 0;
    int FMovingCol = -1;        // column whose title is being dragged
    TPoint FTitlePress;         // where the press in the title row was
    bool FTitleDragged = false; // the pointer went past the drag distance since

    std::string FFilterText;
    std::unique_ptr<TTextSearch> FFilter; // the text sought, while there is one
    struct TColumnFilter {
        int FieldIndex;
        std::string Text;
        std::shared_ptr<const TTextSearch> Search;
    };
    std::vector<TColumnFilter> FColumnFilters;  // in the order they were set
    TDataSet* FFilteredDataSet = nullptr;       // the dataset filtering by it
    std::pair<int, bool> FShownSort{-1, false}; // the dataset's sort assistive technology last heard of

    int FAccessibleRecords = 0; // the record count assistive technology last heard of

    unsigned FEditStarts = esDoubleClick | esEditKey | esTyping;
    std::unique_ptr<TGridEditor> FEditor;
    std::function<bool(int Column)> FOnSortStep;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TCustomDBGrid::TDBGridOptions)

class TCustomDBGrid::TFilterPass {
public:
    // The storage records it answers for.
    int Count() const { return FCount; }
    // Whether each storage record from First to Last (not included, at
    // most Count) passes, into Accepted[First] to Accepted[Last - 1]; safe
    // on any thread while the dataset's storage does not change.
    void Answer(int First, int Last, char* Accepted) const;

private:
    friend class TCustomDBGrid;
    const TDataSet* FDataSet = nullptr;
    int FCount = 0;
    bool FExact = false;
    std::unique_ptr<TTextSearch> FFilter;
    std::vector<TColumn> FColumns;
    std::vector<TColumnFilter> FColumnFilters;
};
using TDBGridOptions = TCustomDBGrid::TDBGridOptions;
using enum TCustomDBGrid::TDBGridOption;

// The platform's data grid.
class TDBGrid : public TCustomDBGrid {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TDBGrid(TComponent* AOwner);
    ~TDBGrid() override;
};

} // namespace Vcl
