// Reads the check boxes a grid painted on its back buffer: the frame first,
// so that a cell without a box never reads as a box in some state.
#pragma once

#include "DBGrids.h"

#include <QColor>
#include <QImage>

using namespace Vcl;

enum TBox { None, Unchecked, Checked, Grayed };

inline const char* BoxName(TBox B)
{
    static const char* const names[] = {"no box", "unchecked", "checked", "grayed"};
    return names[B];
}

inline QRgb Rgb(TColor Color)
{
    return ColorToQColor(Color).rgb();
}

// The state of a 14 x 14 box drawn with its top-left corner at (Left, Top).
inline TBox BoxAt(const QImage& Image, int Left, int Top)
{
    if (Image.pixel(Left, Top) != Rgb(clBtnShadow) || Image.pixel(Left + 13, Top + 13) != Rgb(clBtnHighlight))
        return None;
    const QRgb inside = Image.pixel(Left + 3, Top + 3);
    const QRgb tick = Image.pixel(Left + 3, Top + 5);
    if (inside == Rgb(clBtnFace) && tick == Rgb(clBtnShadow))
        return Grayed;
    if (inside == Rgb(clWindow))
        return tick == Rgb(clWindowText) ? Checked : tick == Rgb(clWindow) ? Unchecked : None;
    return None;
}

// Where the box of a cell goes: centred, 14 x 14, from the cell's rectangle
// less one pixel a side when both kinds of grid line are on.
inline QPoint BoxOrigin(const TRect& Cell, bool Shrunk)
{
    TRect r = Cell;
    if (Shrunk)
        r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    return {r.Left + (r.Right - r.Left) / 2 - 7, r.Top + (r.Bottom - r.Top) / 2 - 7};
}

inline TBox HeaderBox(const TCustomDBGrid& Grid)
{
    // The header box is placed on (0, 0, ColWidths[0], RowHeights[0]) in any case.
    const QPoint o = BoxOrigin(Rect(0, 0, Grid.ColWidths(0), Grid.RowHeights(0)), false);
    return BoxAt(Grid.Buffer(), o.x(), o.y());
}

inline TBox RowBox(const TCustomDBGrid& Grid, int Row)
{
    const bool shrunk = (Grid.Options() & dgColLines) && (Grid.Options() & dgRowLines);
    const QPoint o = BoxOrigin(Grid.CellRect(0, Row), shrunk);
    return BoxAt(Grid.Buffer(), o.x(), o.y());
}
