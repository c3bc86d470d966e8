#include "Grids.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>

namespace Vcl {

namespace {
// A scroll bar that keeps its pixels. The grid is repainted far more often
// than its scroll bars change, and the toolkit paints a child again with
// every repaint of its parent beneath it; this one asks the style to draw
// it only when what it shows may have changed, and otherwise copies what
// was drawn last. The style draws it in bands of fewer than 64 device pixel
// lines: the raster engine hands a fill of more lines to the GUI thread
// pool and waits for it, which costs more than the fill itself; a band's
// fills are the same pixels without the hand-offs. While the pointer is
// over it or a button is down, and for a style whose drawing lets what is
// beneath show through, the scroll bar draws itself as it always does:
// only it knows which of its parts is hovered or pressed.
class TGridScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    bool event(QEvent* E) override
    {
        // Style, font, size and the like: any event but a repaint may
        // change the look in ways the options do not tell.
        if (E->type() != QEvent::Paint)
            FStale = true;
        return QScrollBar::event(E);
    }

    void paintEvent(QPaintEvent* E) override
    {
        if (underMouse() || isSliderDown() || repeatAction() != SliderNoAction ||
            QGuiApplication::mouseButtons() != Qt::NoButton) {
            QScrollBar::paintEvent(E);
            return;
        }
        QStyleOptionSlider o;
        initStyleOption(&o);
        o.subControls = QStyle::SC_All;
        // The range and the position show only as where the slider is
        // drawn, and whether it is at an end: a range that grows by a row
        // seldom moves it by a pixel.
        const TLook look{o.rect,
                         int(o.state),
                         style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, this),
                         o.sliderValue == o.minimum,
                         o.sliderValue == o.maximum,
                         o.palette.cacheKey(),
                         devicePixelRatio()};
        if (FStale || look != FLook) {
            Draw(o);
            FLook = look;
            FStale = false;
        }
        // What shows through the style's drawing cannot be copied over
        // other pixels: that is drawn where it shows, each time.
        if (FPixels.isNull())
            QScrollBar::paintEvent(E);
        else
            QPainter(this).drawImage(0, 0, FPixels);
    }

private:
    // What the style's drawing depends on besides the events above.
    struct TLook {
        QRect Rect;
        int State = 0;
        QRect Slider;
        bool AtMinimum = false, AtMaximum = false;
        qint64 Palette = 0;
        qreal Ratio = 0;
        friend bool operator==(const TLook&, const TLook&) = default;
    };

    // The style's drawing into FPixels, a band of lines at a time: each band
    // is an image of its own over the same memory, which no drawing leaves.
    void Draw(const QStyleOptionSlider& O)
    {
        const qreal ratio = devicePixelRatio();
        FPixels =
            QImage((QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        FPixels.fill(Qt::transparent);
        constexpr int Lines = 62;
        for (int top = 0; top < FPixels.height(); top += Lines) {
            QImage band(FPixels.scanLine(top), FPixels.width(), std::min(Lines, FPixels.height() - top),
                        FPixels.bytesPerLine(), FPixels.format());
            band.setDevicePixelRatio(ratio);
            QPainter p(&band);
            p.setPen(QPen(palette().brush(foregroundRole()), 1));
            p.setBackground(palette().brush(backgroundRole()));
            p.setFont(font());
            p.setLayoutDirection(layoutDirection());
            p.translate(0, -top / ratio);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &O, &p, this);
        }
        FPixels.setDevicePixelRatio(ratio);
        if (!Opaque(FPixels))
            FPixels = QImage();
    }

    static bool Opaque(const QImage& Pixels)
    {
        for (int y = 0; y < Pixels.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(Pixels.constScanLine(y));
            if (!std::all_of(line, line + Pixels.width(), [](QRgb P) { return qAlpha(P) == 255; }))
                return false;
        }
        return true;
    }

    QImage FPixels; // the style's drawing for FLook, null when it is not to be copied
    TLook FLook;
    bool FStale = true;
};
} // namespace

struct TGridScrollBars {
    QScrollBar* Vertical;
    QScrollBar* Horizontal;
};

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner)
{
    FScrollBars = std::make_unique<TGridScrollBars>(
        TGridScrollBars{new TGridScrollBar(Qt::Vertical, Widget()), new TGridScrollBar(Qt::Horizontal, Widget())});
    for (QScrollBar* bar : {FScrollBars->Vertical, FScrollBars->Horizontal}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
    }
    QObject::connect(FScrollBars->Vertical, &QScrollBar::valueChanged, Widget(),
                     [this](int Value) { Guarded([&] { VerticalScrolled(Value); }); });
    QObject::connect(FScrollBars->Horizontal, &QScrollBar::valueChanged, Widget(),
                     [this](int Value) { SetLeftCol(ScrollStart() + Value); });
    SetColor(clWindow);
}

TCustomGrid::~TCustomGrid() = default;

void TCustomGrid::SetColCount(int Value)
{
    FColWidths.resize(std::size_t(std::max(0, Value)), FDefaultColWidth);
    FFixedCols = std::min(FFixedCols, ColCount());
    FLeftCol = std::clamp(FLeftCol, ScrollStart(), std::max(ScrollStart(), ColCount() - 1));
    FCol = std::clamp(FCol, FFixedCols, std::max(FFixedCols, ColCount() - 1));
    SizeChanged();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetRowCount(int Value)
{
    if (Value == RowCount())
        return;
    FRowHeights.resize(std::size_t(std::max(0, Value)), FDefaultRowHeight);
    FFixedRows = std::min(FFixedRows, RowCount());
    FTopRow = std::clamp(FTopRow, FFixedRows, std::max(FFixedRows, RowCount() - 1));
    if (FRow >= 0)
        FRow = std::clamp(FRow, FFixedRows, std::max(FFixedRows, RowCount() - 1));
    SizeChanged();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetFixedCols(int Value)
{
    FFixedCols = std::clamp(Value, 0, ColCount());
    FLeftCol = std::max(FLeftCol, ScrollStart());
    FCol = std::max(FCol, FFixedCols);
    Invalidate();
}

void TCustomGrid::SetFrozenCols(int Value)
{
    FFrozenCols = std::max(0, Value);
    FLeftCol = std::clamp(FLeftCol, ScrollStart(), std::max(ScrollStart(), ColCount() - 1));
    ScrollColIntoView();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetFixedRows(int Value)
{
    FFixedRows = std::clamp(Value, 0, RowCount());
    FTopRow = std::max(FTopRow, FFixedRows);
    FRow = std::max(FRow, FFixedRows);
    Invalidate();
}

void TCustomGrid::SetColWidths(int Col, int Value)
{
    FColWidths.at(std::size_t(Col)) = std::max(0, Value);
    SizeChanged();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetRowHeights(int Row, int Value)
{
    FRowHeights.at(std::size_t(Row)) = std::max(0, Value);
    SizeChanged();
    Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int Value)
{
    FDefaultRowHeight = std::max(1, Value);
    std::fill(FRowHeights.begin(), FRowHeights.end(), FDefaultRowHeight);
    SizeChanged();
    Invalidate();
}

void TCustomGrid::SetLeftCol(int Value)
{
    const int left = std::clamp(Value, ScrollStart(), std::max(ScrollStart(), ColCount() - 1));
    if (left == FLeftCol)
        return;
    FLeftCol = left;
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetTopRow(int Value)
{
    const int top = std::clamp(Value, FFixedRows, std::max(FFixedRows, RowCount() - 1));
    if (top == FTopRow)
        return;
    FTopRow = top;
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetCol(int Value)
{
    const int col = std::clamp(Value, FFixedCols, std::max(FFixedCols, ColCount() - 1));
    InvalidateCell(FCol, FRow);
    FCol = col;
    InvalidateCell(FCol, FRow);
    ScrollColIntoView();
}

void TCustomGrid::ScrollColIntoView()
{
    if (FCol < ScrollStart() || FCol >= ColCount())
        return;
    if (FCol < FLeftCol) {
        SetLeftCol(FCol);
        return;
    }
    // The first column from which the current one still ends inside the grid.
    long long right = ColumnLeft(FLeftCol);
    for (int c = FLeftCol; c <= FCol; ++c)
        right += FColWidths[std::size_t(c)] + LineWidth(true);
    right -= LineWidth(true);
    int left = FLeftCol;
    const int edge = GridRect().Right;
    while (left < FCol && right > edge) {
        right -= FColWidths[std::size_t(left)] + LineWidth(true);
        ++left;
    }
    SetLeftCol(left);
}

void TCustomGrid::SetFixedColor(TColor Value)
{
    FFixedColor = Value;
    Invalidate();
}

void TCustomGrid::DoEnter()
{
    TCustomControl::DoEnter();
    InvalidateCell(FCol, FRow);
}

void TCustomGrid::DoExit()
{
    TCustomControl::DoExit();
    InvalidateCell(FCol, FRow);
}

void TCustomGrid::SetRow(int Value)
{
    InvalidateRow(FRow);
    FRow = Value < 0 ? -1 : std::clamp(Value, FFixedRows, std::max(FFixedRows, RowCount() - 1));
    InvalidateRow(FRow);
}

void TCustomGrid::SetGridLines(bool Vertical, bool Horizontal)
{
    FVertLines = Vertical;
    FHorzLines = Horizontal;
    SizeChanged();
    Invalidate();
}

TRect TCustomGrid::GridRect() const
{
    TRect r = ClientRect();
    if (FScrollBars->Vertical->isVisibleTo(Widget()))
        r.Right -= FScrollBars->Vertical->width();
    if (FScrollBars->Horizontal->isVisibleTo(Widget()))
        r.Bottom -= FScrollBars->Horizontal->height();
    return r;
}

namespace {
// Where span Index starts when the spans before it are laid out one after
// the other, skipping the scrolled-away ones; -1 for a scrolled-away span.
// Stops adding once past the grid, so that the sum stays in range.
int SpanStart(const std::vector<int>& Sizes, int Index, int Fixed, int First, int Line, int Limit)
{
    if (Index < 0 || Index >= int(Sizes.size()) || (Index >= Fixed && Index < First))
        return -1;
    long long at = 0;
    for (int i = 0; i < std::min(Index, Fixed) && at <= Limit; ++i)
        at += Sizes[std::size_t(i)] + Line;
    for (int i = std::max(First, Fixed); i < Index && at <= Limit; ++i)
        at += Sizes[std::size_t(i)] + Line;
    return int(std::min<long long>(at, Limit + 1LL));
}
} // namespace

int TCustomGrid::ColumnLeft(int ACol) const
{
    return SpanStart(FColWidths, ACol, ScrollStart(), FLeftCol, LineWidth(true), std::max(0, ClientWidth()));
}

int TCustomGrid::RowTop(int ARow) const
{
    return SpanStart(FRowHeights, ARow, FFixedRows, FTopRow, LineWidth(false), std::max(0, ClientHeight()));
}

TRect TCustomGrid::CellRect(int ACol, int ARow) const
{
    const int x = ColumnLeft(ACol);
    const int y = RowTop(ARow);
    const TRect grid = GridRect();
    if (x < 0 || y < 0 || x >= grid.Right || y >= grid.Bottom)
        return {};
    return Rect(x, y, x + FColWidths[std::size_t(ACol)], y + FRowHeights[std::size_t(ARow)]);
}

TGridCoord TCustomGrid::MouseCoord(int X, int Y) const
{
    const TRect grid = GridRect();
    if (X < 0 || Y < 0 || X >= grid.Right || Y >= grid.Bottom)
        return {};
    // A point on a grid line belongs to the cell before it.
    const auto find = [](int P, int Fixed, int First, const std::vector<int>& Sizes, int Line) {
        int edge = 0;
        for (int i = 0; i < int(Sizes.size()); ++i) {
            if (i >= Fixed && i < First)
                continue;
            edge += Sizes[std::size_t(i)] + Line;
            if (P < edge)
                return i;
        }
        return -1;
    };
    const int col = find(X, ScrollStart(), FLeftCol, FColWidths, LineWidth(true));
    const int row = find(Y, FFixedRows, FTopRow, FRowHeights, LineWidth(false));
    if (col < 0 || row < 0)
        return {};
    return {col, row};
}

int TCustomGrid::VisibleRowCount() const
{
    int y = RowTop(FTopRow);
    if (y < 0)
        return 0;
    const int bottom = GridRect().Bottom;
    int count = 0;
    for (int r = FTopRow; r < RowCount(); ++r) {
        y += FRowHeights[std::size_t(r)];
        if (y > bottom)
            break;
        y += LineWidth(false);
        ++count;
    }
    return count;
}

int TCustomGrid::VisibleColCount() const
{
    const int right = GridRect().Right;
    int count = 0;
    for (const TSpan& col : VisibleSpans(true))
        if (col.Index >= ScrollStart() && col.At + col.Size <= right)
            ++count;
    return count;
}

int TCustomGrid::ColumnBorderAt(int X, int Margin) const
{
    for (const TSpan& col : VisibleSpans(true))
        if (col.Index >= FFixedCols && std::abs(X - (col.At + col.Size)) <= Margin)
            return col.Index;
    return -1;
}

void TCustomGrid::InvalidateCell(int ACol, int ARow)
{
    const TRect r = CellRect(ACol, ARow);
    if (!r.IsEmpty())
        InvalidateRect(Rect(r.Left, r.Top, r.Right + 1, r.Bottom + 1));
}

void TCustomGrid::InvalidateRow(int ARow)
{
    const int y = RowTop(ARow);
    if (y >= 0 && ARow < RowCount())
        InvalidateRect(Rect(0, y, ClientWidth(), y + FRowHeights[std::size_t(ARow)] + 1));
}

std::vector<TCustomGrid::TSpan> TCustomGrid::VisibleSpans(bool Columns) const
{
    const std::vector<int>& sizes = Columns ? FColWidths : FRowHeights;
    const int fixed = Columns ? ScrollStart() : FFixedRows;
    const int first = Columns ? FLeftCol : FTopRow;
    const TRect grid = GridRect();
    const int limit = Columns ? grid.Right : grid.Bottom;
    std::vector<TSpan> spans;
    int at = 0;
    for (int i = 0; i < int(sizes.size()) && at < limit; ++i) {
        if (i >= fixed && i < first)
            continue;
        spans.push_back({i, at, sizes[std::size_t(i)]});
        at += sizes[std::size_t(i)] + LineWidth(Columns);
    }
    return spans;
}

void TCustomGrid::Paint()
{
    TCanvas& c = *Canvas();
    const TRect clip = c.ClipRect();
    c.Brush.Style = bsSolid;
    c.Brush.Color = Color();
    c.FillRect(clip);
    const std::vector<TSpan> cols = VisibleSpans(true);
    const std::vector<TSpan> rows = VisibleSpans(false);
    if (cols.empty() || rows.empty())
        return;
    const bool focused = Focused();
    std::exception_ptr failure; // the first cell that failed to paint

    // Cells, in rows from the top: the fixed rows, then from TopRow.
    for (const TSpan& row : rows) {
        if (row.At + row.Size + 1 <= clip.Top || row.At >= clip.Bottom ||
            !c.Needs(Rect(clip.Left, row.At, clip.Right, row.At + row.Size + 1)))
            continue;
        for (const TSpan& col : cols) {
            const TRect r = Rect(col.At, row.At, col.At + col.Size, row.At + row.Size);
            if (r.Right + 1 <= clip.Left || r.Left >= clip.Right)
                continue;
            const bool fixed = col.Index < FFixedCols || row.Index < FFixedRows;
            TGridDrawState state = fixed ? gdFixed : 0;
            if (!fixed && focused && col.Index == FCol && row.Index == FRow)
                state |= gdSelected | gdFocused;
            // The other cells were cleared to Color with the rest above.
            c.Brush.Color = fixed ? FFixedColor : Color();
            if (fixed)
                c.FillRect(r);
            try {
                DrawCell(col.Index, row.Index, r, state);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }

    // Grid lines: black between fixed cells, silver between the others.
    const int lastRight = cols.back().At + cols.back().Size + LineWidth(true);
    const int lastBottom = rows.back().At + rows.back().Size + LineWidth(false);
    const auto edge = [](const std::vector<TSpan>& Spans, int Fixed, int Last) {
        for (const TSpan& s : Spans)
            if (s.Index >= Fixed)
                return s.At;
        return Last;
    };
    const int fixedRight = edge(cols, FFixedCols, lastRight);
    const int fixedBottom = edge(rows, FFixedRows, lastBottom);
    const auto line = [&](TColor Color, int X1, int Y1, int X2, int Y2) {
        c.Pen.Color = Color;
        c.MoveTo(X1, Y1);
        c.LineTo(X2, Y2);
    };
    if (FVertLines)
        for (const TSpan& col : cols) {
            const int x = col.At + col.Size;
            if (col.Index < FFixedCols) {
                line(clBlack, x, 0, x, lastBottom);
            } else {
                line(clBlack, x, 0, x, fixedBottom);
                line(clSilver, x, fixedBottom, x, lastBottom);
            }
        }
    if (FHorzLines)
        for (const TSpan& row : rows) {
            const int y = row.At + row.Size;
            if (row.Index < FFixedRows) {
                line(clBlack, 0, y, lastRight, y);
            } else {
                line(clBlack, 0, y, fixedRight, y);
                line(clSilver, fixedRight, y, lastRight, y);
            }
        }
    if (failure)
        std::rethrow_exception(failure);
}

void TCustomGrid::Resize()
{
    TCustomControl::Resize();
    UpdateScrollBars();
    SizeChanged();
    Invalidate();
}

bool TCustomGrid::DoMouseWheel(TShiftState, int WheelDelta, TPoint)
{
    int max, page, position;
    VerticalScrollInfo(max, page, position);
    const int steps = WheelDelta / 40; // three rows a notch
    if (steps == 0)
        return true;
    FScrollBars->Vertical->setValue(std::clamp(position - steps, 0, std::max(0, max)));
    return true;
}

void TCustomGrid::VerticalScrollInfo(int& Max, int& Page, int& Position) const
{
    Page = std::max(1, VisibleRowCount());
    Max = std::max(0, RowCount() - FFixedRows - Page);
    Position = FTopRow - FFixedRows;
}

void TCustomGrid::VerticalScrolled(int Position)
{
    SetTopRow(FFixedRows + Position);
}

void TCustomGrid::EndUpdate()
{
    if (FUpdateDepth > 0 && --FUpdateDepth == 0 && FScrollBarsPending)
        UpdateScrollBars();
}

void TCustomGrid::UpdateScrollBars()
{
    if (FUpdateDepth > 0) {
        FScrollBarsPending = true;
        return;
    }
    FScrollBarsPending = false;
    QScrollBar* v = FScrollBars->Vertical;
    QScrollBar* h = FScrollBars->Horizontal;
    const int extent = Widget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);

    // Horizontal: the first column the last ones still fit from.
    long long total = 0;
    for (int col = 0; col < ColCount(); ++col)
        total += FColWidths[std::size_t(col)] + LineWidth(true);
    const int start = ScrollStart();
    int maxLeft = start;
    {
        long long width = 0;
        for (int col = 0; col < start; ++col)
            width += FColWidths[std::size_t(col)] + LineWidth(true);
        const int available = ClientWidth() - extent;
        for (int col = ColCount() - 1; col >= start; --col) {
            width += FColWidths[std::size_t(col)] + LineWidth(true);
            if (width > available) {
                maxLeft = col + 1;
                break;
            }
        }
        maxLeft = std::min(maxLeft, std::max(start, ColCount() - 1));
    }
    const bool needH = total > ClientWidth() && ColCount() > start;
    h->setVisible(needH);

    int max, page, position;
    VerticalScrollInfo(max, page, position);
    v->setVisible(max > 0);

    const int w = ClientWidth();
    const int hh = ClientHeight();
    v->setGeometry(w - extent, 0, extent, hh - (needH ? extent : 0));
    h->setGeometry(0, hh - extent, w - (max > 0 ? extent : 0), extent);
    const QSignalBlocker blockV(v);
    const QSignalBlocker blockH(h);
    v->setRange(0, max);
    v->setPageStep(page);
    v->setValue(position);
    h->setRange(0, std::max(0, maxLeft - start));
    h->setPageStep(std::max(1, VisibleColCount()));
    h->setValue(FLeftCol - start);
}

} // namespace Vcl
