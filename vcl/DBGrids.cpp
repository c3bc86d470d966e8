#include "DBGrids.h"

#include "Clipbrd.h"
#include "DBGridsAccessible_p.h"
#include "DBGridsEditor_p.h"
#include "Dialogs.h"
#include "Windows.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QScopedValueRollback>
#include <QWidget>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace Vcl {

VCL_REGISTER_CLASS(TDBGrid);

namespace {
constexpr int IndicatorWidth = 11;
constexpr int SizingMargin = 3; // pixels either side of a column border that start sizing
// What a column needs beside its text: a title's inset and bevel on both
// sides, with a pixel more a side for titles that reach the painter already
// shrunk; a data cell's inset.
constexpr int TitleTextMargin = 2 * (2 + 1 + 1);
constexpr int DataTextMargin = 4;
// The characters of a date and time as dgExactValues shows it to the second.
constexpr int ExactDateWidth = 19;
// Half the width of a sorted title's arrow, from the title row's height.
int ArrowHalf(int TitleHeight)
{
    return std::max(3, TitleHeight / 4);
}
// The room the arrow takes at a title's right: itself and a gap either side.
int ArrowRoom(int TitleHeight)
{
    return 2 * ArrowHalf(TitleHeight) + 1 + 6;
}

// A text as dgExactValues shows it: a line break (CR LF, LF or CR) as
// U+23CE, another control character as its picture (U+2400 on), so that
// none is lost or ends the text.
std::string Marked(std::string_view Text)
{
    if (std::none_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x20; }))
        return std::string(Text);
    std::string shown;
    shown.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c == '\r' || c == '\n') {
            shown += "\u23CE";
            i += c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n';
        } else if (c < 0x20) {
            shown += "\xE2\x90";
            shown += char(0x80 + c);
        } else {
            shown += char(c);
        }
    }
    return shown;
}

// The characters of a cell's text that are laid out: more than a cell
// could show, at a pixel a character.
constexpr std::size_t MostShownCharacters = 4096;

// Text as a cell shows it: past MostShownCharacters, cut there with an
// ellipsis after it, so that text of any length costs a paint no more.
std::string ShownPart(std::string Text)
{
    if (Text.size() <= MostShownCharacters) // bytes: at least as many as characters
        return Text;
    std::size_t at = 0;
    for (std::size_t characters = 0; at < Text.size() && characters < MostShownCharacters; ++characters)
        do
            ++at;
        while (at < Text.size() && (std::uint8_t(Text[at]) & 0xC0) == 0x80);
    if (at < Text.size()) {
        Text.resize(at);
        Text += "\u2026";
    }
    return Text;
}
} // namespace

// The texts of the columns' values as their fields show them, for many
// records in a row: numbers are formatted without asking the locale each
// time, dates' texts are remembered by value (a few thousand a column),
// since making one costs far more than looking it up, and single-byte
// ASCII text is shown as it is stored. A value's source text comes first.
class TCustomDBGrid::TColumnTexts {
public:
    // Exact: the forms of dgExactValues, a number with every digit it holds
    // or as it was read, and a date in ISO 8601.
    explicit TColumnTexts(bool Exact) : FSeparator(DecimalSeparator()), FExact(Exact) {}

    // A cell's text, and whether it is known to be ASCII.
    struct TCellText {
        std::string_view Text;
        bool Ascii = false; // false: not known
    };
    // The text of Field's value D, stored in the dataset's active record;
    // valid until the next call.
    TCellText Text(std::size_t Column, const TField& Field, const TFieldData& D)
    {
        return Text(Column, Field, D, Field.DataSet()->SourceText(Field.Index()));
    }
    // The same of a value read from any record, whose source text is Source.
    TCellText Text(std::size_t Column, const TField& Field, const TFieldData& D, std::optional<std::string_view> Source)
    {
        if (Source) {
            // A number read with a point shows the user's decimal separator, as the field's text has it.
            if ((Field.DataType() != ftFloat && Field.DataType() != ftFMTBcd) || FSeparator == '.')
                return {*Source};
            return {FMade = Field.DisplayText(D, Source)};
        }
        if (!D.Data)
            return {{}, true};
        switch (Field.DataType()) {
        case ftInteger: return {Number(D.As<std::int32_t>()), true};
        case ftLargeint: return {Number(D.As<std::int64_t>()), true};
        case ftFMTBcd: return {FMade = DecimalToText(D.As<std::int64_t>(), Field.Scale(), FSeparator), true};
        case ftFloat:
            if (FExact) {
                // The shortest digits that read back as the same double.
                const std::string_view digits = Number(D.As<double>());
                std::replace(FDigits, FDigits + digits.size(), '.', FSeparator);
                return {digits, true};
            }
            return {FMade = FloatToStr(D.As<double>(), FSeparator), true}; // the separator is ASCII
        case ftDateTime: {
            if (FSlots.size() < (Column + 1) * Size)
                FSlots.resize((Column + 1) * Size);
            const auto bits = D.As<std::uint64_t>();
            TSlot& slot = FSlots[Column * Size + (bits * 0x9E3779B97F4A7C15ull >> 52)];
            if (!slot.Known || slot.Bits != bits)
                slot = {bits, true, FExact ? PacketTimeToIso(D.As<double>()) : Field.AsString(D)};
            return {slot.Text};
        }
        case ftString:
        case ftWideString: {
            const std::string_view stored(D.Data, D.Size);
            if (D.SingleByte(Field.DataType()) && IsAscii(stored))
                return {stored, true};
            [[fallthrough]];
        }
        default: return {FMade = Field.DisplayText(D, std::nullopt)};
        }
    }

private:
    template <class T> std::string_view Number(T Value)
    {
        return {FDigits, std::size_t(std::to_chars(FDigits, FDigits + sizeof FDigits, Value).ptr - FDigits)};
    }

    static constexpr std::size_t Size = 4096; // a power of two: the hash's top 12 bits
    struct TSlot {
        std::uint64_t Bits = 0;
        bool Known = false;
        std::string Text;
    };
    std::vector<TSlot> FSlots;
    char FSeparator;
    bool FExact;
    std::string FMade; // the last text made, not remembered
    char FDigits[32];
};

// Passes the link's notifications to the grid.
class TCustomDBGrid::TGridDataLink : public TDataLink {
public:
    explicit TGridDataLink(TCustomDBGrid& AGrid) : FGrid(AGrid) {}

protected:
    void ActiveChanged() override { FGrid.LinkActiveChanged(); }
    void DataSetChanged() override { FGrid.LinkDataChanged(); }
    void DataSetScrolled() override { FGrid.CursorMoved(); }
    void RecordChanged() override { FGrid.LinkRecordChanged(); }
    void LayoutChanged() override { FGrid.LayoutChanged(); }

private:
    TCustomDBGrid& FGrid;
};

TCustomDBGrid::TCustomDBGrid(TComponent* AOwner)
    : TCustomGrid(AOwner), FDataLink(std::make_unique<TGridDataLink>(*this)), FSelectedRows(*this, *FDataLink),
      FOptions(TDBGridOptions(dgEditing) | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
               dgConfirmDelete | dgCancelOnExit)
{
    Widget()->setFocusPolicy(Qt::StrongFocus);
    Widget()->setMouseTracking(true);
    FEditor = std::make_unique<TGridEditor>(*this);
    FTitleFont.OnChange = [this] {
        FitColumns();
        LayoutChanged();
    };
    SetBounds(0, 0, 320, 120);
    LayoutChanged();
}

TCustomDBGrid::~TCustomDBGrid()
{
    MarkDestroying();
    FEditor.reset();
    FDataLink->SetDataSource(nullptr);
    // The dataset outlives the grid: it must not ask the grid to filter.
    RemoveFilter();
}

void TCustomDBGrid::SetDataSource(TDataSource* Value)
{
    FDataLink->SetDataSource(Value);
}

void TCustomDBGrid::SetOptions(TDBGridOptions Value)
{
    // The arrows and the dates shown exactly take room of their own.
    const bool widths = (Value ^ FOptions) & (dgTitleSort | dgExactValues);
    FOptions = Value;
    if (widths)
        FitColumns();
    LayoutChanged();
}

void TCustomDBGrid::FontChanged()
{
    TCustomGrid::FontChanged();
    FitColumns();
    LayoutChanged();
}

TField* TCustomDBGrid::ColumnField(int Index) const
{
    TDataSet* ds = FDataLink->DataSet();
    const TColumn& column = FColumns.at(std::size_t(Index));
    return ds && ds->Active() && column.FieldIndex < ds->FieldCount() ? ds->Fields(column.FieldIndex) : nullptr;
}

int TCustomDBGrid::CurrentIndex() const
{
    const TDataSet* ds = FDataLink->DataSet();
    return ds->RecNo() - 1;
}

// ---------------------------------------------------------------- layout

void TCustomDBGrid::LinkActiveChanged()
{
    // The filter text goes with the grid to the dataset it shows now; a
    // dataset being destroyed is left alone. Also while the grid is being
    // destroyed: its owner may destroy the dataset first.
    if (FFilteredDataSet && (FFilteredDataSet->ComponentState() & csDestroying))
        FFilteredDataSet = nullptr;
    if (FFilteredDataSet != FDataLink->DataSet())
        RemoveFilter();
    if (ComponentState() & csDestroying)
        return;
    // Default columns: one per field, in field order, titled with the names.
    FColumns.clear();
    if (FDataLink->Active())
        for (int i = 0; i < FDataLink->DataSet()->FieldCount(); ++i)
            FColumns.push_back({i, 0});
    FitColumns();
    // A drag in the title row ends with the columns it was dragging.
    FSizingCol = FMovingCol = -1;
    FShownSort = {-1, false};
    // The columns are new: filtered by them again.
    if ((FFilter || !FColumnFilters.empty()) && FDataLink->Active())
        ApplyFilter();
    FSelectedRows.Reset();
    LayoutChanged();
    CursorMoved();
    DBGridsAccessible::RowsReset(*this);
}

void TCustomDBGrid::FitColumns()
{
    if (!FDataLink->Active())
        return;
    const TDataSet* ds = FDataLink->DataSet();
    Canvas()->Font.Assign(*Font());
    const int digit = Canvas()->TextWidth("0");
    Canvas()->Font.Assign(FTitleFont);
    // Titles that sort have room for the arrow.
    const int arrow = FOptions & dgTitleSort ? ArrowRoom(Canvas()->TextHeight("Wg") + 5) : 0;
    for (TColumn& c : FColumns) {
        if (c.FieldIndex >= ds->FieldCount())
            continue;
        const TField* f = ds->Fields(c.FieldIndex);
        const int title = Canvas()->TextWidth(f->FieldName()) + TitleTextMargin + arrow;
        // A date shown exactly has room for its time to the second; a text
        // column for no more than a cell shows of its text.
        const int characters = FOptions & dgExactValues && f->DataType() == ftDateTime
                                   ? ExactDateWidth
                                   : std::min(f->DisplayWidth(), int(MostShownCharacters));
        c.Width = std::max(title, characters * digit + DataTextMargin);
    }
}

void TCustomDBGrid::LinkDataChanged()
{
    // A sort changes every row's record, as a change of count does.
    const TDataSet& ds = *FDataLink->DataSet();
    const std::pair sort{ds.SortField(), ds.SortDescending()};
    const bool recordsChanged = AccessibleRecordCount() != FAccessibleRecords || sort != FShownSort;
    FShownSort = sort;
    // Records that only came, went or moved leave the rows that still show
    // the records they showed as they are (rows prepended above the window
    // repaint none of them), and move those whose records moved together:
    // the window's first record is where the records put it, not a scroll.
    const bool onlyMoved = ds.RecordsOnlyMoved() && !LookFollowsPlace();
    std::vector<TBookmark> before = onlyMoved ? std::move(FShownRecords) : std::vector<TBookmark>();
    const int rows = RowCount(), first = FDataLink->FirstRecord();
    if (onlyMoved)
        FShownFirstRecord = first;
    // The grid follows the records also when a handler of the selection's
    // news raises.
    const TFinally follow([&, this] {
        CursorMoved();
        if (onlyMoved && RowCount() == rows && FDataLink->FirstRecord() == first &&
            before.size() == FShownRecords.size()) {
            // The header box counts the records.
            if (TitleOffset())
                InvalidateRow(0);
            RecordsMovedInRows(before);
        } else {
            Invalidate();
        }
        if (recordsChanged)
            DBGridsAccessible::RowsReset(*this);
    });
    FSelectedRows.Refresh();
    FSelectedRows.ControlsEnabled();
}

bool TCustomDBGrid::SelectionNewsHeld() const
{
    return (ComponentState() & csDestroying) || FDataLink->DataGoing();
}

void TCustomDBGrid::DoEnter()
{
    TCustomGrid::DoEnter();
    DBGridsAccessible::FocusEntered(*this);
}

void TCustomDBGrid::SelectionChanged(int Record)
{
    if (SelectionNewsHeld())
        return;
    if (Record >= 0)
        DBGridsAccessible::RowTicked(*this, Record);
    else
        DBGridsAccessible::SelectionReplaced(*this);
}

int TCustomDBGrid::AccessibleRecordCount() const
{
    return FDataLink->Active() ? FDataLink->DataSet()->RecordCount() : 0;
}

std::string TCustomDBGrid::CellText(int Record, int Column) const
{
    if (Record < 0 || Record >= AccessibleRecordCount() || Column < 0 || Column >= ColumnCount())
        return {};
    TActiveRecordGuard guard(*FDataLink);
    FDataLink->SetActiveRecord(Record - FDataLink->FirstRecord());
    const TField* field = ColumnField(Column);
    bool null;
    return !field ? std::string() : FOptions & dgExactValues ? ExactText(Column, null) : field->DisplayText();
}

std::string TCustomDBGrid::ExactText(int Column, bool& Null) const
{
    if (!FShownTexts)
        FShownTexts = std::make_unique<TColumnTexts>(true);
    const TField& field = *ColumnField(Column);
    const TFieldData d = field.DataSet()->FieldData(field.Index());
    const std::string_view text = FShownTexts->Text(std::size_t(Column), field, d).Text;
    Null = !d.Data;
    return Null && text.empty() ? "NULL" : Marked(text);
}

bool TCustomDBGrid::RecordSelected(int Record) const
{
    if (!(FOptions & dgMultiSelect) || Record < 0 || Record >= AccessibleRecordCount())
        return false;
    TActiveRecordGuard guard(*FDataLink);
    FDataLink->SetActiveRecord(Record - FDataLink->FirstRecord());
    int index;
    return FSelectedRows.Find(FDataLink->DataSet()->Bookmark(), index);
}

TGridCoord TCustomDBGrid::CurrentCell() const
{
    if (AccessibleRecordCount() == 0)
        return {};
    return {std::max(0, Col() - IndicatorOffset()), CurrentIndex()};
}

void TCustomDBGrid::LayoutChanged()
{
    if (FInLayout)
        return;
    {
        const QScopedValueRollback inLayout(FInLayout, true);
        BeginUpdate(); // the scroll bars are laid out once, at the end
        const TFinally endUpdate([this] { EndUpdate(); });
        RebuildLayout();
    }
    CursorMoved(); // fits the rows to the new sizes too
    Invalidate();
}

void TCustomDBGrid::RebuildLayout()
{
    const int indicator = IndicatorOffset();
    const int titles = TitleOffset();
    SetGridLines(FOptions & dgColLines, FOptions & dgRowLines);
    SetColCount(indicator + std::max(1, ColumnCount()));
    SetFixedCols(indicator);
    Canvas()->Font.Assign(*Font());
    SetDefaultRowHeight(Canvas()->TextHeight("Wg") + 5);
    UpdateRowCount();
    SetFixedRows(titles);
    if (titles) {
        Canvas()->Font.Assign(FTitleFont);
        SetRowHeights(0, Canvas()->TextHeight("Wg") + 5);
    }
    SetColumnAttributes();
}

void TCustomDBGrid::SetColumnAttributes()
{
    for (int i = 0; i < ColumnCount(); ++i)
        SetColWidths(IndicatorOffset() + i, FColumns[std::size_t(i)].Width);
    if (FOptions & dgIndicator)
        SetColWidths(0, IndicatorWidth);
}

void TCustomDBGrid::SizeChanged()
{
    // A window that grew may have scrolled back: the current row follows.
    if (!FInLayout)
        CursorMoved();
}

void TCustomDBGrid::UpdateRowCount()
{
    // The window holds as many records as fit; the grid has rows only for
    // the records there are, and one empty row when there are none.
    const int titles = TitleOffset();
    const int line = HorzLines() ? 1 : 0;
    const int titleHeight = titles && RowCount() > 0 ? RowHeights(0) + line : 0;
    const int capacity = std::max(1, (GridRect().Height() - titleHeight) / (DefaultRowHeight() + line));
    FDataLink->SetBufferCount(capacity);
    const int rows = std::clamp(FDataLink->RecordCount(), 1, capacity);
    if (RowCount() != titles + rows) {
        const QScopedValueRollback inLayout(FInLayout, true);
        SetRowCount(titles + rows);
    }
}

void TCustomDBGrid::CursorMoved()
{
    if (FInLayout)
        return;
    FAccessibleRecords = AccessibleRecordCount();
    const int rows = RowCount();
    UpdateRowCount();
    const int record = FDataLink->Active() ? FDataLink->ActiveRecord() : 0;
    const bool visible = FDataLink->Active() && record >= 0 && record < FDataLink->BufferCount();
    SetRow(visible ? TitleOffset() + record : (FDataLink->Active() ? -1 : TitleOffset()));
    UpdateScrollBars();
    // SetRow repaints the old and the new current row; the others show
    // other records only when the window scrolled, and then the rows still
    // shown move with their records.
    if (FDataLink->FirstRecord() != FShownFirstRecord) {
        const int moved = FDataLink->FirstRecord() - FShownFirstRecord;
        const bool wasShown = FShownFirstRecord >= 0 && RowCount() == rows;
        FShownFirstRecord = FDataLink->FirstRecord();
        if (wasShown)
            ScrollRecords(moved);
        else
            Invalidate();
    }
    if (FEditor)
        FEditor->Follow();
    FShownRecords = ShownRecords();
}

std::vector<TBookmark> TCustomDBGrid::ShownRecords() const
{
    std::vector<TBookmark> shown;
    if (!FDataLink->Active())
        return shown;
    const TDataSet& ds = *FDataLink->DataSet();
    const int first = FDataLink->FirstRecord();
    const int count = std::min(FDataLink->BufferCount(), ds.RecordCount() - first);
    shown.reserve(std::size_t(std::max(0, count)));
    for (int r = 0; r < count; ++r)
        shown.push_back(ds.BookmarkAt(first + r));
    return shown;
}

void TCustomDBGrid::RecordsMovedInRows(const std::vector<TBookmark>& Before)
{
    const std::vector<TBookmark>& after = FShownRecords;
    const int rows = int(after.size());
    int from = 0;
    while (from < rows && after[std::size_t(from)] == Before[std::size_t(from)])
        ++from;
    // From the first row that shows another record on, the records moved
    // down (rows came above them) or up (rows went) by as many rows as the
    // record shown there first is found away.
    int moved = 0;
    for (int k = 1; from + k < rows && !moved; ++k)
        moved = after[std::size_t(from + k)] == Before[std::size_t(from)]   ? k
                : Before[std::size_t(from + k)] == after[std::size_t(from)] ? -k
                                                                            : 0;
    if (moved)
        ScrollRecords(-moved, from);
    for (int r = from; r < rows; ++r) {
        const int was = r - moved;
        if (was < from || was >= rows || after[std::size_t(r)] != Before[std::size_t(was)])
            InvalidateRow(TitleOffset() + r);
    }
}

void TCustomDBGrid::ScrollRecords(int Moved, int From)
{
    const int first = TitleOffset() + From;
    const int shown = RowCount() - first;
    const int col = FixedCols() > 0 ? 0 : LeftCol();
    if (std::abs(Moved) >= shown || shown < 2) {
        Invalidate();
        return;
    }
    const TRect top = CellRect(col, first);
    const int pitch = CellRect(col, first + 1).Top - top.Top;
    const int bottom = top.Top + shown * pitch;
    if (top.IsEmpty() || pitch <= 0 || bottom > ClientHeight()) {
        Invalidate();
        return;
    }
    // The cells end at the last column's line; what is right of it stays
    // the grid's colour.
    int right = 0;
    for (int c = 0; c < ColCount(); ++c)
        if (const TRect r = CellRect(c, first); !r.IsEmpty())
            right = std::max(right, r.Right + (VertLines() ? 1 : 0));
    ScrollRect(Rect(0, top.Top, std::min(right, ClientWidth()), bottom), -Moved * pitch);
}

void TCustomDBGrid::ShowCurrentRecord()
{
    if (!FDataLink->Active() || FDataLink->DataSet()->IsEmpty())
        return;
    const int current = CurrentIndex();
    const int first = FDataLink->FirstRecord();
    const int count = FDataLink->BufferCount();
    if (current >= first && current < first + count)
        return;
    FDataLink->ScrollTo(current < first ? current : current - count + 1);
    CursorMoved();
}

void TCustomDBGrid::LinkRecordChanged()
{
    // A few records' values: only the rows that show them are painted again.
    const TDataSet& ds = *FDataLink->DataSet();
    const auto [first, last] = ds.ChangedStorage();
    if (first < 0 || last < first || last - first >= FDataLink->BufferCount() || last >= ds.StorageRecordCount()) {
        Invalidate();
        return;
    }
    for (int storage = first; storage <= last; ++storage)
        InvalidateRecord(ds.IndexOfStorage(storage));
}

void TCustomDBGrid::InvalidateRecord(int Record)
{
    const int row = Record - FDataLink->FirstRecord();
    if (row >= 0 && row < FDataLink->BufferCount())
        InvalidateRow(TitleOffset() + row);
}

void TCustomDBGrid::VerticalScrollInfo(int& Max, int& Page, int& Position) const
{
    Page = FDataLink->BufferCount();
    const int count = FDataLink->Active() ? FDataLink->DataSet()->RecordCount() : 0;
    Max = std::max(0, count - Page);
    Position = FDataLink->FirstRecord();
}

void TCustomDBGrid::VerticalScrolled(int Position)
{
    if (!FDataLink->Active())
        return;
    FDataLink->ScrollTo(Position);
    CursorMoved();
}

// ---------------------------------------------------------------- painting

void TCustomDBGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState)
{
    TCanvas& c = *Canvas();
    const bool bevel = (FOptions & dgColLines) && (FOptions & dgRowLines);
    const int column = ACol - IndicatorOffset();
    const int record = ARow - TitleOffset();

    if (AState & gdFixed) {
        TRect r = ARect;
        if (bevel)
            InflateRect(r, -1, -1);
        c.Brush.Color = FixedColor();
        if (record < 0 && column >= 0 && column < ColumnCount() && FDataLink->Active()) {
            c.Font.Assign(FTitleFont);
            const int sort = ColumnSort(column);
            const TRect text = sort ? DrawSortArrow(r, sort > 0) : r;
            c.TextRect(text, r.Left + 2, r.Top + 1,
                       FDataLink->DataSet()->Fields(FColumns[std::size_t(column)].FieldIndex)->FieldName());
        } else {
            c.FillRect(r);
        }
        if (column < 0 && record >= 0 && FDataLink->Active() && record == FDataLink->ActiveRecord() &&
            record < FDataLink->RecordCount()) {
            // The current-record arrow: a small triangle pointing right.
            c.Brush.Color = clBlack;
            const int x = r.Left + (r.Width() - 4) / 2;
            const int y = r.Top + r.Height() / 2;
            for (int i = 0; i < 4; ++i)
                c.FillRect(Rect(x + i, y - 3 + i, x + i + 1, y + 4 - i));
        }
        if (bevel) {
            InflateRect(r, 1, 1);
            DrawEdge(c.Handle(), &r, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
            DrawEdge(c.Handle(), &r, BDR_RAISEDINNER, BF_TOPLEFT);
        }
        return;
    }

    if (!FDataLink->Active() || column < 0 || column >= ColumnCount() || record >= FDataLink->RecordCount()) {
        c.Brush.Color = Color();
        c.FillRect(ARect);
        return;
    }
    TActiveRecordGuard guard(*FDataLink);
    FDataLink->SetActiveRecord(record);
    TDataSet& ds = *FDataLink->DataSet();
    int index;
    const bool selected = (FOptions & dgMultiSelect) && FSelectedRows.Find(ds.Bookmark(), index);
    const bool highlight = selected || (AState & gdSelected);
    const TField* field = ds.Fields(FColumns[std::size_t(column)].FieldIndex);
    bool null = false;
    const std::string text = ShownPart(FOptions & dgExactValues ? ExactText(column, null) : field->DisplayText());
    c.Font.Assign(*Font());
    c.Font.SetColor(highlight ? clHighlightText : null ? clGrayText : Font()->Color());
    if (null)
        c.Font.SetStyle(c.Font.Style() | TFont::fsItalic);
    TCellLook look{highlight, highlight ? clHighlight : Color(), field->Alignment(), &c.Font, {}};
    CellLook(column, look);
    c.Brush.Color = look.Color;
    TRect area = ARect;
    if (!look.Icon.isNull()) {
        c.FillRect(ARect);
        const QSize icon = look.Icon.deviceIndependentSize().toSize();
        const TRect at = Rect(ARect.Left + 2, ARect.Top + (ARect.Height() - icon.height()) / 2,
                              ARect.Left + 2 + icon.width(), ARect.Top + (ARect.Height() + icon.height()) / 2);
        c.Draw(at, [&](QPainter& P) {
            P.save();
            P.setClipRect(QRect(ARect.Left, ARect.Top, ARect.Width(), ARect.Height()), Qt::IntersectClip);
            P.drawImage(QPoint(at.Left, at.Top), look.Icon);
            P.restore();
        });
        area.Left = std::min(ARect.Right, at.Right + 2);
    }
    const int x = look.Alignment == taRightJustify ? area.Right - c.TextWidth(text) - 2
                  : look.Alignment == taCenter     ? area.Left + std::max(2, (area.Width() - c.TextWidth(text)) / 2)
                                                   : area.Left + 2;
    if (look.Wrapped)
        c.WrappedTextRect(area, ARect.Top + 2, 2, text,
                          look.Alignment == taRightJustify ? Qt::AlignRight
                          : look.Alignment == taCenter     ? Qt::AlignHCenter
                                                           : Qt::AlignLeft);
    else
        c.TextRect(area, x, ARect.Top + 2, text, true);
    if (AState & gdFocused)
        c.DrawFocusRect(ARect);
}

TRect TCustomDBGrid::DrawSortArrow(const TRect& R, bool Ascending)
{
    // A triangle of whole pixels, its size from the title's height, so that
    // it stays sharp at any scale: up for ascending, down for descending.
    TCanvas& c = *Canvas();
    const int half = ArrowHalf(R.Height());
    const int right = R.Right - 3;
    const int left = right - 2 * half - 1;
    const int top = R.Top + (R.Height() - half - 1) / 2;
    c.FillRect(Rect(R.Right - ArrowRoom(R.Height()), R.Top, R.Right, R.Bottom));
    c.Brush.Color = FTitleFont.Color();
    for (int i = 0; i <= half; ++i) {
        const int inset = Ascending ? half - i : i;
        c.FillRect(Rect(left + inset, top + i, right - inset, top + i + 1));
    }
    c.Brush.Color = FixedColor();
    return Rect(R.Left, R.Top, R.Right - ArrowRoom(R.Height()), R.Bottom);
}

int TCustomDBGrid::ColumnSort(int Column) const
{
    const TDataSet* ds = FDataLink->DataSet();
    if (!FDataLink->Active() || Column < 0 || Column >= ColumnCount() ||
        ds->SortField() != FColumns[std::size_t(Column)].FieldIndex)
        return 0;
    return ds->SortDescending() ? -1 : 1;
}

// ---------------------------------------------------------------- sort, filter, fit, hints

void TCustomDBGrid::SortStep(int Column)
{
    if (FOnSortStep && FOnSortStep(Column))
        return;
    SortStep(Column, {});
}

std::pair<int, bool> TCustomDBGrid::NextSort(int Column) const
{
    if (!FDataLink->Active() || Column < 0 || Column >= ColumnCount())
        return {-1, false};
    const int field = FColumns[std::size_t(Column)].FieldIndex;
    switch (ColumnSort(Column)) {
    case 0: return {field, false};
    case 1: return {field, true};
    default: return {-1, false};
    }
}

void TCustomDBGrid::SortStep(int Column, std::vector<int> Order)
{
    if (!FDataLink->Active() || Column < 0 || Column >= ColumnCount())
        return;
    const auto [field, descending] = NextSort(Column);
    FDataLink->DataSet()->SetSort(field, descending, std::move(Order));
    ShowCurrentRecord();
    DBGridsAccessible::Sorted(*this, Column);
}

void TCustomDBGrid::SetFilterText(const std::string& Text)
{
    SetFilterText(Text, {});
}

std::shared_ptr<const TCustomDBGrid::TFilterPass> TCustomDBGrid::PrepareFilter(const std::string& Text) const
{
    if (!FDataLink->Active() || (Text.empty() && FColumnFilters.empty()) || !FDataLink->DataSet()->ConcurrentReads())
        return nullptr;
    auto pass = std::make_shared<TFilterPass>();
    pass->FDataSet = FDataLink->DataSet();
    pass->FCount = pass->FDataSet->StorageRecordCount();
    pass->FExact = FOptions & dgExactValues;
    if (!Text.empty())
        pass->FFilter = std::make_unique<TTextSearch>(Text);
    pass->FColumns = FColumns;
    pass->FColumnFilters = FColumnFilters;
    return pass;
}

void TCustomDBGrid::SetFilterText(const std::string& Text, TDataSet::TFilterAnswers Answers)
{
    if (Text == FFilterText)
        return;
    FFilterText = Text;
    FFilter = Text.empty() ? nullptr : std::make_unique<TTextSearch>(Text);
    Refilter(std::move(Answers));
}

template <class F>
bool TCustomDBGrid::Passes(const TTextSearch* Filter, const std::vector<TColumn>& Columns,
                           const std::vector<TColumnFilter>& Filters, int FieldCount, F Found)
{
    bool accept = !Filter;
    for (std::size_t c = 0; c < Columns.size() && !accept; ++c)
        if (const int index = Columns[c].FieldIndex; index < FieldCount)
            accept = Found(*Filter, c, index);
    // A column filter's field has a slot of the texts' own, past the columns'.
    for (std::size_t f = 0; f < Filters.size() && accept; ++f)
        if (Filters[f].FieldIndex < FieldCount)
            accept = Found(*Filters[f].Search, Columns.size() + f, Filters[f].FieldIndex);
    return accept;
}

void TCustomDBGrid::TFilterPass::Answer(int First, int Last, char* Accepted) const
{
    TColumnTexts texts(FExact);
    const TDataSet& ds = *FDataSet;
    const int fieldCount = ds.FieldCount();
    for (int s = First; s < Last; ++s)
        Accepted[s] = Passes(FFilter.get(), FColumns, FColumnFilters, fieldCount,
                             [&](const TTextSearch& Search, std::size_t Slot, int Index) {
                                 const auto cell = texts.Text(Slot, *ds.Fields(Index), ds.StoredFieldData(s, Index),
                                                              ds.StoredSourceText(s, Index));
                                 return cell.Ascii ? Search.FoundInAscii(cell.Text) : Search.FoundIn(cell.Text);
                             });
}

void TCustomDBGrid::SetColumnFilter(int Column, const std::string& Text)
{
    if (Column < 0 || Column >= ColumnCount() || Text == ColumnFilter(Column))
        return;
    const int field = FColumns[std::size_t(Column)].FieldIndex;
    std::erase_if(FColumnFilters, [field](const TColumnFilter& F) { return F.FieldIndex == field; });
    if (!Text.empty())
        FColumnFilters.push_back({field, Text, std::make_shared<TTextSearch>(Text)});
    Refilter();
}

std::string TCustomDBGrid::ColumnFilter(int Column) const
{
    if (Column < 0 || Column >= ColumnCount())
        return {};
    for (const TColumnFilter& f : FColumnFilters)
        if (f.FieldIndex == FColumns[std::size_t(Column)].FieldIndex)
            return f.Text;
    return {};
}

void TCustomDBGrid::ClearColumnFilters()
{
    if (FColumnFilters.empty())
        return;
    FColumnFilters.clear();
    Refilter();
}

TGridCoord TCustomDBGrid::FindText(const TTextSearch& Search, TGridCoord From, bool Backward) const
{
    const int records = AccessibleRecordCount();
    std::vector<const TField*> fields;
    for (int c = 0; c < ColumnCount(); ++c)
        fields.push_back(ColumnField(c));
    const auto columns = (long long)fields.size();
    if (records == 0 || columns == 0)
        return {};
    const TDataSet& ds = *FDataLink->DataSet();
    TColumnTexts texts(FOptions & dgExactValues);
    TActiveRecordGuard guard(*FDataLink);
    // Cells numbered in reading order, the one after the last being the first.
    const long long cells = records * columns;
    const long long start = From.Y < 0 ? (Backward ? cells : -1) : From.Y * columns + From.X;
    int active = -1; // the record the link points at
    for (long long n = 1; n <= cells; ++n) {
        const long long cell = ((start + (Backward ? -n : n)) % cells + cells) % cells;
        const int record = int(cell / columns);
        const auto column = std::size_t(cell % columns);
        if (record != active)
            FDataLink->SetActiveRecord((active = record) - FDataLink->FirstRecord());
        if (!fields[column])
            continue;
        const auto text = texts.Text(column, *fields[column], ds.FieldData(fields[column]->Index()));
        if (text.Ascii ? Search.FoundInAscii(text.Text) : Search.FoundIn(text.Text))
            return {int(column), record};
    }
    return {};
}

void TCustomDBGrid::Refilter(TDataSet::TFilterAnswers Answers)
{
    const int ticked = FSelectedRows.Count();
    if (!FFilter && FColumnFilters.empty())
        RemoveFilter();
    else if (FDataLink->Active())
        ApplyFilter(std::move(Answers));
    DBGridsAccessible::Filtered(*this, ticked);
}

void TCustomDBGrid::RemoveFilter()
{
    if (TDataSet* ds = std::exchange(FFilteredDataSet, nullptr)) {
        if (ds->FilterByText({}, {}))
            return;
        // One pass over the records.
        ds->SetFiltered(false);
        ds->SetOnFilterRecord(nullptr);
    }
}

void TCustomDBGrid::ApplyFilter(TDataSet::TFilterAnswers Answers)
{
    TDataSet& ds = *FDataLink->DataSet();
    FFilteredDataSet = &ds;
    // A storage that searches its own records keeps the ticks of those it shows.
    std::vector<int> fields;
    for (const auto& c : FColumns)
        if (c.FieldIndex < ds.FieldCount())
            fields.push_back(c.FieldIndex);
    const std::vector<TBookmarkRun> ticked = FSelectedRows.Runs();
    if (ds.FilterByText(FFilterText, fields)) {
        const std::vector<TBookmarkRun> kept = ds.ShownAmong(ticked);
        const auto same = [](const TBookmarkRun& A, const TBookmarkRun& B) {
            return A.First == B.First && A.Length == B.Length;
        };
        if (!std::equal(kept.begin(), kept.end(), ticked.begin(), ticked.end(), same))
            FSelectedRows.SelectRuns(kept);
        return;
    }
    auto texts = std::make_shared<TColumnTexts>(bool(FOptions & dgExactValues));
    TFilterRecordEvent filter = [this, texts, columns = FColumnFilters](TDataSet* DataSet, bool& Accept) {
        Accept = Passes(FFilter.get(), FColumns, columns, DataSet->FieldCount(),
                        [&](const TTextSearch& Search, std::size_t Slot, int Index) {
                            const auto cell = texts->Text(Slot, *DataSet->Fields(Index), DataSet->FieldData(Index));
                            return cell.Ascii ? Search.FoundInAscii(cell.Text) : Search.FoundIn(cell.Text);
                        });
    };
    if (!Answers.Accepted.empty()) {
        ds.SetFilterAnswers(std::move(filter), std::move(Answers));
        return;
    }
    ds.SetOnFilterRecord(std::move(filter));
    ds.SetFiltered(true);
}

void TCustomDBGrid::SetColumns(std::vector<TColumn> Value)
{
    if (!FDataLink->Active())
        return;
    std::erase_if(Value, [&](const TColumn& C) {
        return C.FieldIndex < 0 || C.FieldIndex >= FDataLink->DataSet()->FieldCount();
    });
    FColumns = std::move(Value);
    FSizingCol = FMovingCol = -1;
    LayoutChanged();
}

void TCustomDBGrid::SetColumnWidth(int Index, int Value)
{
    FColumns.at(std::size_t(Index)).Width = std::max(1, Value);
    LayoutChanged();
}

void TCustomDBGrid::FitColumn(int Column, int MostRecords)
{
    const TField* field = Column >= 0 && Column < ColumnCount() ? ColumnField(Column) : nullptr;
    if (!field)
        return;
    Canvas()->Font.Assign(FTitleFont);
    int width = Canvas()->TextWidth(field->FieldName()) + TitleTextMargin;
    Canvas()->Font.Assign(*Font());
    std::unordered_set<std::string> measured;
    int widest = 0;
    const int count = AccessibleRecordCount();
    const auto measure = [&](int Record) {
        if (auto [at, added] = measured.insert(CellText(Record, Column)); added)
            widest = std::max(widest, Canvas()->TextWidth(*at));
    };
    if (count <= MostRecords) {
        for (int r = 0; r < count; ++r)
            measure(r);
    } else {
        const int first = FDataLink->FirstRecord();
        for (int r = first; r < std::min(count, first + FDataLink->BufferCount()); ++r)
            measure(r);
        for (int i = 0; i < MostRecords; ++i)
            measure(int(std::int64_t(i) * count / MostRecords));
    }
    width = std::max(width, widest + DataTextMargin);
    FColumns[std::size_t(Column)].Width = width;
    LayoutChanged();
}

std::string TCustomDBGrid::HintAt(int X, int Y, TRect& Area)
{
    if (!(FOptions & dgCellHints) || !FDataLink->Active())
        return {};
    const TGridCoord cell = MouseCoord(X, Y);
    const int column = cell.X - IndicatorOffset();
    const int record = cell.Y - TitleOffset();
    if (cell.X < 0 || column < 0 || column >= ColumnCount() || record >= FDataLink->RecordCount() ||
        !ColumnField(column))
        return {};
    const bool title = record < 0;
    const std::string text =
        title ? ColumnField(column)->FieldName() : CellText(FDataLink->FirstRecord() + record, column);
    TCanvas& c = *Canvas();
    c.Font.Assign(title ? FTitleFont : *Font());
    Area = CellRect(cell.X, cell.Y);
    const int room = Area.Width() - (title ? TitleTextMargin : DataTextMargin);
    return c.TextWidth(text) > room ? text : std::string();
}

// ---------------------------------------------------------------- gestures

void TCustomDBGrid::MoveToIndex(int Index)
{
    TDataSet& ds = *FDataLink->DataSet();
    const int count = ds.RecordCount();
    if (count == 0)
        return;
    ds.MoveBy(std::clamp(Index, 0, count - 1) - CurrentIndex());
}

void TCustomDBGrid::ClearSelection()
{
    if (FOptions & dgMultiSelect) {
        FSelectedRows.Clear();
        FRangeActive = false;
    }
}

void TCustomDBGrid::LeaveRange()
{
    if (FOptions & dgKeepSelection)
        FRangeActive = false;
    else
        ClearSelection();
}

void TCustomDBGrid::GoToCell(int Record, int Column)
{
    if (!FDataLink->Active())
        return;
    LeaveRange();
    MoveToIndex(Record);
    SetCol(IndicatorOffset() + std::clamp(Column, 0, std::max(0, ColumnCount() - 1)));
    ShowCurrentRecord();
    DBGridsAccessible::CurrentCellChanged(*this);
}

void TCustomDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomGrid::MouseDown(Button, Shift, X, Y);
    if (!FDataLink->Active())
        return;
    // The second press of a double left click only raises the event; a
    // right or middle one is a press like the first.
    if ((Shift & ssDouble) && Button == mbLeft) {
        const int border = (FOptions & dgColumnAutoFit) && TitleOffset() && MouseCoord(X, Y).Y == 0
                               ? ColumnBorderAt(X, SizingMargin)
                               : -1;
        if (border >= IndicatorOffset())
            FitColumn(border - IndicatorOffset());
        else
            DblClick();
        return;
    }
    const TGridCoord cell = MouseCoord(X, Y);
    if (cell.X < 0 || cell.Y < 0)
        return;
    const int record = cell.Y - TitleOffset();
    if (record < 0) {
        // The title row sizes or moves columns and nothing else.
        if (Button != mbLeft || !(FOptions & dgColumnResize))
            return;
        if (const int col = ColumnBorderAt(X, SizingMargin); col >= 0 && col - IndicatorOffset() < ColumnCount()) {
            FSizingCol = col;
            FSizingStartX = X;
            FSizingStartWidth = ColWidths(col);
            return;
        }
        if (cell.X >= IndicatorOffset() && cell.X - IndicatorOffset() < ColumnCount()) {
            FMovingCol = cell.X;
            FTitlePress = {X, Y};
            FTitleDragged = false;
        }
        return;
    }
    if (record >= FDataLink->RecordCount())
        return;
    MoveToIndex(FDataLink->FirstRecord() + record);
    if (cell.X >= IndicatorOffset())
        SetCol(cell.X);
    DBGridsAccessible::CurrentCellChanged(*this);
    if (Button != mbLeft || !(FOptions & dgMultiSelect))
        return;
    if (Shift & ssCtrl) {
        FSelectedRows.SetCurrentRowSelected(!FSelectedRows.CurrentRowSelected());
    } else if (!(FOptions & dgKeepSelection) && (FSelectedRows.Count() != 1 || !FSelectedRows.CurrentRowSelected())) {
        // The row alone; already so, nothing changes.
        FSelectedRows.Clear();
        FSelectedRows.SetCurrentRowSelected(true);
    }
    FRangeActive = false;
}

void TCustomDBGrid::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomGrid::MouseMove(Shift, X, Y);
    if (FSizingCol >= 0) {
        const int column = FSizingCol - IndicatorOffset();
        if (column < 0 || column >= ColumnCount()) {
            FSizingCol = -1; // the columns changed under the drag
            return;
        }
        const int width = std::max(1, FSizingStartWidth + X - FSizingStartX);
        FColumns[std::size_t(column)].Width = width;
        SetColWidths(FSizingCol, width);
        return;
    }
    if (FMovingCol >= 0 &&
        std::abs(X - FTitlePress.X) + std::abs(Y - FTitlePress.Y) >= QApplication::startDragDistance())
        FTitleDragged = true;
    // Over a border in the title row the cursor shows that it can be dragged.
    const bool overBorder = (FOptions & dgColumnResize) && TitleOffset() && FMovingCol < 0 && MouseCoord(X, Y).Y == 0 &&
                            ColumnBorderAt(X, SizingMargin) >= 0;
    Widget()->setCursor(overBorder ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TCustomDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomGrid::MouseUp(Button, Shift, X, Y);
    if (FSizingCol >= 0) {
        FSizingCol = -1;
        LayoutChanged();
        return;
    }
    if (FMovingCol >= 0) {
        const int from = FMovingCol - IndicatorOffset();
        FMovingCol = -1;
        const TGridCoord cell = MouseCoord(X, Y);
        const int to = cell.X - IndicatorOffset();
        // A click, not a drag: the title sorts.
        if (!FTitleDragged && to == from && cell.Y == 0 && (FOptions & dgTitleSort) && Button == mbLeft &&
            FDataLink->Active() && from >= 0 && from < ColumnCount()) {
            SortStep(from);
            return;
        }
        if (cell.Y == 0 && from >= 0 && from < ColumnCount() && to >= 0 && to < ColumnCount() && to != from) {
            const TColumn moved = FColumns[std::size_t(from)];
            FColumns.erase(FColumns.begin() + from);
            FColumns.insert(FColumns.begin() + to, moved);
            const bool current = Col() - IndicatorOffset() == from;
            LayoutChanged();
            if (current)
                SetCol(to + IndicatorOffset());
        }
    }
}

void TCustomDBGrid::DblClick()
{
    if (FOnDblClick)
        FOnDblClick(this);
}

void TCustomDBGrid::ExtendRange(int Direction)
{
    TDataSet& ds = *FDataLink->DataSet();
    const int current = CurrentIndex();
    const int target = current + Direction;
    const int anchor = FRangeActive ? ds.BookmarkIndex(FRangeAnchor) : -1;
    if (anchor < 0) {
        // The first Shift+arrow of a range: the current row is the anchor.
        FRangeAnchor = ds.Bookmark();
        FRangeActive = true;
        FSelectedRows.SetCurrentRowSelected(true);
        if (target >= 0 && target < ds.RecordCount()) {
            ds.MoveBy(Direction);
            FSelectedRows.SetCurrentRowSelected(true);
        }
        return;
    }
    if (target < 0 || target >= ds.RecordCount())
        return;
    if (std::abs(target - anchor) > std::abs(current - anchor)) {
        ds.MoveBy(Direction);
        FSelectedRows.SetCurrentRowSelected(true);
    } else {
        FSelectedRows.SetCurrentRowSelected(false);
        ds.MoveBy(Direction);
    }
}

void TCustomDBGrid::DeleteRecords()
{
    TDataSet& ds = *FDataLink->DataSet();
    if (FReadOnly || ds.IsEmpty() || !ds.CanModify())
        return;
    if (FOptions & dgConfirmDelete) {
        const char* text = FSelectedRows.Count() >= 2 ? "Delete all selected records?" : "Delete record?";
        if (MessageDlg(text, mtConfirmation, mbOK | mbCancel) != mrOk)
            return;
    }
    if (FSelectedRows.Count() > 0)
        FSelectedRows.Delete();
    else
        ds.Delete();
}

void TCustomDBGrid::KeyDown(Word& Key, TShiftState Shift)
{
    if (FOnKeyDown)
        FOnKeyDown(this, Key, Shift);
    TCustomGrid::KeyDown(Key, Shift);
    if (Key == 0 || !FDataLink->Active())
        return;
    TDataSet& ds = *FDataLink->DataSet();
    const bool ctrl = Shift & ssCtrl;
    const bool shift = Shift & ssShift;
    const int top = FDataLink->FirstRecord();
    const int bottom = top + std::max(0, FDataLink->RecordCount() - 1);
    const int firstCol = IndicatorOffset();
    const int lastCol = IndicatorOffset() + std::max(0, ColumnCount() - 1);

    switch (Key) {
    case VK_UP:
    case VK_DOWN: {
        const int direction = Key == VK_UP ? -1 : 1;
        if (ctrl) {
            LeaveRange();
            MoveToIndex(Key == VK_UP ? top : bottom);
        } else if (shift && (FOptions & dgMultiSelect)) {
            ExtendRange(direction);
        } else {
            LeaveRange();
            ds.MoveBy(direction);
        }
        break;
    }
    case VK_PRIOR:
    case VK_NEXT:
        LeaveRange();
        if (ctrl)
            MoveToIndex(Key == VK_PRIOR ? top : bottom);
        else
            ds.MoveBy(Key == VK_PRIOR ? -FDataLink->BufferCount() : FDataLink->BufferCount());
        break;
    case VK_HOME:
    case VK_END:
        if (ctrl) {
            LeaveRange();
            if (Key == VK_HOME)
                ds.First();
            else
                ds.Last();
        } else {
            SetCol(Key == VK_HOME ? firstCol : lastCol);
        }
        break;
    case VK_LEFT: SetCol(std::max(firstCol, Col() - 1)); break;
    case VK_RIGHT: SetCol(std::min(lastCol, Col() + 1)); break;
    case VK_ESCAPE: ClearSelection(); break;
    case VK_TAB:
        if (!(FOptions & dgTabs) || ctrl)
            break;
        if (shift ? Col() > firstCol : Col() < lastCol) {
            SetCol(Col() + (shift ? -1 : 1));
        } else {
            // Past the last (first) column: on to the next (previous) row.
            LeaveRange();
            ds.MoveBy(shift ? -1 : 1);
            SetCol(shift ? lastCol : firstCol);
        }
        break;
    case VK_DELETE:
        if (ctrl)
            DeleteRecords();
        break;
    case 'C':
        if (ctrl)
            CopyToClipboard();
        return;
    case 'S':
        if (ctrl && shift && (FOptions & dgTitleSort))
            SortStep(Col() - IndicatorOffset());
        return;
    default: return;
    }
    ShowCurrentRecord();
    DBGridsAccessible::CurrentCellChanged(*this);
}

namespace {

// Writes characters into a byte array through a cursor, into room made
// beforehand (Room), so that a short piece costs a few stores and no call.
// The array grows without being filled first.
class TTextOut {
public:
    TTextOut() = default;
    TTextOut(const TTextOut&) = delete;
    TTextOut& operator=(const TTextOut&) = delete;

    // Makes room for at least N more characters.
    void Room(std::size_t N)
    {
        if (std::size_t(FEnd - FAt) < N)
            Resize(std::max(2 * std::size_t(FText.size()), Size() + N));
    }
    // Makes room for about N characters in all: a quarter more when the
    // room is less than N and a sixteenth, so that estimates that grow a
    // little as they get closer move the characters written once or twice.
    void Reserve(std::size_t N)
    {
        if (N + N / 16 > std::size_t(FText.size()))
            Resize(N + N / 4);
    }
    void Put(char C) { *FAt++ = C; }
    void Put(std::string_view Text)
    {
        const std::size_t n = Text.size();
        const char* from = Text.data();
        // Up to 16 characters as two overlapping words, or as single ones.
        const auto words = [&]<class T>(T) {
            T head, tail;
            std::memcpy(&head, from, sizeof(T));
            std::memcpy(&tail, from + n - sizeof(T), sizeof(T));
            std::memcpy(FAt, &head, sizeof(T));
            std::memcpy(FAt + n - sizeof(T), &tail, sizeof(T));
        };
        if (n > 16)
            std::memcpy(FAt, from, n);
        else if (n >= 8)
            words(std::uint64_t());
        else if (n >= 4)
            words(std::uint32_t());
        else
            for (std::size_t i = 0; i < n; ++i)
                FAt[i] = from[i];
        FAt += n;
    }
    std::size_t Size() const { return FAt ? std::size_t(FAt - FText.constData()) : 0; }
    // The characters written, without the room left; the writer is done with.
    QByteArray Take()
    {
        FText.resize(qsizetype(Size()));
        FText.squeeze();
        return std::move(FText);
    }

private:
    void Resize(std::size_t N)
    {
        const std::size_t used = Size();
        // Exactly N: QByteArray's own growth rounds up to a power of two.
        FText.reserve(qsizetype(N));
        FText.resize(qsizetype(N));
        FAt = FText.data() + used;
        FEnd = FText.data() + N;
    }

    QByteArray FText;
    char* FAt = nullptr;
    char* FEnd = nullptr;
};

} // namespace

void TCustomDBGrid::CopyToClipboard() const
{
    if (!FDataLink->Active())
        return;
    const TDataSet& ds = *FDataLink->DataSet();
    std::vector<int> records(std::size_t(FSelectedRows.Count()));
    records.resize(std::size_t(FSelectedRows.Records(records.data())));
    if (records.empty() && ds.RecNo() > 0)
        records.push_back(ds.RecNo() - 1);
    // Both are written through cursors into room made for each cell
    // beforehand: a cell takes at most twice its characters and its quotes
    // in the text, six times them and its tags in the HTML.
    TTextOut text, html;
    html.Room(12);
    html.Put("<table>\n<tr>");
    // What changes a value's form: a tab or a line break puts it in quotes
    // in the text (1); a line break and &<>" change in the HTML (2).
    static constexpr auto changes = [] {
        std::array<std::uint8_t, 256> table{};
        for (unsigned char c : std::string_view("\t\n\r"))
            table[c] |= 1;
        for (unsigned char c : std::string_view("\n\r&<>\""))
            table[c] |= 2;
        return table;
    }();
    // A value with a character to change is written by these, out of the
    // way of the usual one.
    const auto quoted = [&](std::string_view Value) {
        text.Put('"');
        for (const char c : Value) {
            text.Put(c);
            if (c == '"')
                text.Put('"');
        }
        text.Put('"');
    };
    const auto escaped = [&](std::string_view Value) {
        // Spans without a character to change go in whole.
        std::size_t from = 0;
        for (std::size_t i = 0; i < Value.size(); ++i) {
            const char c = Value[i];
            if (!(changes[static_cast<unsigned char>(c)] & 2))
                continue;
            html.Put(Value.substr(from, i - from));
            from = i + 1;
            switch (c) {
            case '&': html.Put("&amp;"); break;
            case '<': html.Put("&lt;"); break;
            case '>': html.Put("&gt;"); break;
            case '"': html.Put("&quot;"); break;
            case '\r':
                if (i + 1 < Value.size() && Value[i + 1] == '\n')
                    break; // the line break is the LF's
                [[fallthrough]];
            default: html.Put("<br>");
            }
        }
        html.Put(Value.substr(from));
    };
    const auto add = [&](std::string_view Value, int Column, std::string_view Cell) {
        text.Room(2 * Value.size() + 3);
        html.Room(6 * Value.size() + 2 * Cell.size() + 5);
        std::uint8_t change = 0;
        for (const char c : Value)
            change |= changes[static_cast<unsigned char>(c)];
        if (Column)
            text.Put('\t');
        // A tab or a line break inside a value would start another cell,
        // and a quote at its start would be read as quoting: such a value
        // goes in quotes, its own doubled.
        if ((change & 1) || Value.starts_with('"'))
            quoted(Value);
        else
            text.Put(Value);
        html.Put('<');
        html.Put(Cell);
        html.Put('>');
        if (change & 2)
            escaped(Value);
        else
            html.Put(Value);
        html.Put("</");
        html.Put(Cell);
        html.Put('>');
    };
    std::vector<const TField*> fields;
    for (int c = 0; c < ColumnCount(); ++c) {
        fields.push_back(ColumnField(c));
        add(fields.back() ? fields.back()->FieldName() : std::string_view(), c, "th");
    }
    TColumnTexts texts(FOptions & dgExactValues);
    TActiveRecordGuard guard(*FDataLink);
    for (std::size_t done = 0; done < records.size(); ++done) {
        const int record = records[done];
        // The records so far tell how much room the others are likely to
        // need, more closely as more are written.
        if ((done & (done - 1)) == 0 && done >= 1) {
            text.Reserve(text.Size() / done * records.size());
            html.Reserve(html.Size() / done * records.size());
        }
        text.Room(1);
        text.Put('\n');
        html.Room(10);
        html.Put("</tr>\n<tr>");
        FDataLink->SetActiveRecord(record - FDataLink->FirstRecord());
        for (std::size_t c = 0; c < fields.size(); ++c)
            add(fields[c] ? texts.Text(c, *fields[c], ds.FieldData(fields[c]->Index())).Text : std::string_view(),
                int(c), "td");
    }
    text.Room(1);
    text.Put('\n');
    html.Room(20);
    html.Put("</tr>\n</table>\n");
    Clipboard()->SetTextAndHtml(text.Take(), html.Take());
}

// ---------------------------------------------------------------- TDBGrid

TDBGrid::TDBGrid(TComponent* AOwner) : TCustomDBGrid(AOwner) {}

TDBGrid::~TDBGrid() = default;

} // namespace Vcl
