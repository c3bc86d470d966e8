// The base grid: cells in columns and rows, fixed columns and rows at the
// top left, grid lines, scroll bars, and a paint hook called per cell.
//
// Geometry: column c occupies ColWidths[c] pixels, followed by a one-pixel
// vertical line when vertical lines are on; rows likewise with RowHeights
// and horizontal lines. Fixed columns and rows never scroll; the others
// start at LeftCol and TopRow.
#pragma once

#include "Controls.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Vcl {

using TGridDrawState = unsigned;
constexpr TGridDrawState gdSelected = 0x1;
constexpr TGridDrawState gdFocused = 0x2;
constexpr TGridDrawState gdFixed = 0x4;

struct TGridCoord {
    int X = -1; // column
    int Y = -1; // row
    friend bool operator==(TGridCoord, TGridCoord) = default;
};

struct TGridScrollBars;

class TCustomGrid : public TCustomControl {
    Q_OBJECT
    Q_PROPERTY(int FixedColor READ FixedColor WRITE SetFixedColor)

public:
    ~TCustomGrid() override;

    int ColCount() const { return int(FColWidths.size()); }
    void SetColCount(int Value);
    int RowCount() const { return int(FRowHeights.size()); }
    void SetRowCount(int Value);
    int FixedCols() const { return FFixedCols; }
    void SetFixedCols(int Value);
    int FixedRows() const { return FFixedRows; }
    // Columns after the fixed ones that stay in view while the others
    // scroll; unlike fixed ones they are ordinary cells, current and
    // painted as the others.
    int FrozenCols() const { return FFrozenCols; }
    void SetFrozenCols(int Value);
    void SetFixedRows(int Value);
    int ColWidths(int Col) const { return FColWidths.at(std::size_t(Col)); }
    void SetColWidths(int Col, int Value);
    int RowHeights(int Row) const { return FRowHeights.at(std::size_t(Row)); }
    void SetRowHeights(int Row, int Value);
    int DefaultColWidth() const { return FDefaultColWidth; }
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int Value);
    int LeftCol() const { return FLeftCol; }
    void SetLeftCol(int Value);
    int TopRow() const { return FTopRow; }
    void SetTopRow(int Value);
    int Col() const { return FCol; }
    void SetCol(int Value);
    // The current row; -1 when no row of the grid is current.
    int Row() const { return FRow; }
    void SetRow(int Value);
    // Scrollable rows that fit whole below the fixed rows.
    int VisibleRowCount() const;
    // Scrollable columns from LeftCol that fit whole beside the fixed and
    // frozen ones.
    int VisibleColCount() const;
    // The colour fixed cells are cleared to.
    TColor FixedColor() const { return FFixedColor; }
    void SetFixedColor(TColor Value);

    // The cell's rectangle in client coordinates, without its grid lines;
    // empty when the cell is not visible.
    TRect CellRect(int ACol, int ARow) const;
    // The cell under a client point; (-1, -1) where the point is in no cell.
    TGridCoord MouseCoord(int X, int Y) const;
    // The client area that holds cells (the client less the scroll bars).
    TRect GridRect() const;

protected:
    explicit TCustomGrid(TComponent* AOwner);

    // Called by Paint for every visible cell, in rows from the top, after
    // the cell's area was cleared: fixed cells to FixedColor, others to
    // Color. ARect is the cell without its grid lines; AState holds
    // gdFixed for fixed cells and gdSelected | gdFocused for the current
    // cell while the grid has the focus. The canvas may be left changed.
    // When it raises, Paint goes on with the other cells and raises the
    // first exception once everything else is painted.
    virtual void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) = 0;

    void Paint() override;
    // The current cell is drawn focused while the grid has the focus.
    void DoEnter() override;
    void DoExit() override;
    void Resize() override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
    // Line options the painter and geometry use.
    bool VertLines() const { return FVertLines; }
    bool HorzLines() const { return FHorzLines; }
    void SetGridLines(bool Vertical, bool Horizontal);
    void InvalidateCell(int ACol, int ARow);
    void InvalidateRow(int ARow);
    // The vertical scroll bar's range, page and position; the base grid
    // scrolls rows, a data grid its records.
    virtual void VerticalScrollInfo(int& Max, int& Page, int& Position) const;
    virtual void VerticalScrolled(int Position);
    // Lays the scroll bars out and sets their ranges; between BeginUpdate
    // and the matching EndUpdate only once, at the end.
    void UpdateScrollBars();
    void BeginUpdate() { ++FUpdateDepth; }
    void EndUpdate();
    // The scrollable column whose right border is within Margin pixels of
    // the client X, or -1.
    int ColumnBorderAt(int X, int Margin) const;
    // Called when the column widths or the row count changed.
    virtual void SizeChanged() {}

private:
    struct TSpan {
        int Index; // column or row
        int At;    // left or top edge
        int Size;  // width or height, without the line after it
    };
    // The columns (or rows) that show, fixed ones first, up to the grid's edge.
    std::vector<TSpan> VisibleSpans(bool Columns) const;
    // Client position of a cell's left (top) edge, -1 when it is scrolled
    // out of view to the left (top); beyond the grid's edge when it is out
    // of view to the right (bottom).
    int ColumnLeft(int ACol) const;
    int RowTop(int ARow) const;
    // Brings the current column into view by its position.
    void ScrollColIntoView();
    // The first column that scrolls: past the fixed and the frozen ones.
    int ScrollStart() const { return std::min(FFixedCols + FFrozenCols, ColCount()); }
    int LineWidth(bool Vertical) const { return (Vertical ? FVertLines : FHorzLines) ? 1 : 0; }

    std::vector<int> FColWidths;
    std::vector<int> FRowHeights;
    int FFixedCols = 0;
    int FFrozenCols = 0;
    int FFixedRows = 0;
    int FDefaultColWidth = 64;
    int FDefaultRowHeight = 17;
    int FLeftCol = 0;
    int FTopRow = 0;
    int FCol = 0;
    int FRow = 0;
    bool FVertLines = true;
    bool FHorzLines = true;
    TColor FFixedColor = clBtnFace;
    int FUpdateDepth = 0;
    bool FScrollBarsPending = false; // UpdateScrollBars was asked for during an update
    std::unique_ptr<TGridScrollBars> FScrollBars;
};

} // namespace Vcl
