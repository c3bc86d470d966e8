// Colours, fonts, brushes, pens and the canvas controls draw on.
#pragma once

#include "Classes.h"
#include "Types.h"

#include <QFlags>

#include <memory>
#include <string>

class QColor;
class QFont;
class QImage;
class QPainter;
class QPalette;
class QRect;
class QRegion;

namespace Vcl {

// 0x00BBGGRR, or a system colour: clSystemColor plus a palette index.
using TColor = int;

constexpr TColor clSystemColor = int(0xFF000000);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;

constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;
constexpr int SYMBOL_CHARSET = 2;

// The colour as the desktop shows it: system colours from Palette (a
// widget's), or from the application's without one.
QColor ColorToQColor(TColor Color, const QPalette* Palette = nullptr);
QRect ToQRect(const TRect& R);

// Drawing that stays crisp at any scale. At scale 1 a line is one pixel;
// at other scales it covers whole device pixels, an even number of them
// (2 at 1.5 and at 2), as styles draw lines at high DPI.
// The device pixels one logical pixel of P covers (1 on a plain screen).
double DeviceScale(const QPainter& P);
// A one-pixel line's thickness in device pixels at Scale.
int LinePixels(double Scale);
// Fills the one-pixel line across pixel At from From to To (end excluded),
// horizontal or vertical; a line on a shape's far edge (its bottom or right)
// is laid inward from that edge's device pixel.
void CrispLine(QPainter& P, bool Horizontal, int From, int To, int At, const QColor& C, bool FarEdge = false);
// A named integer constant of form descriptions (clBtnFace, DEFAULT_CHARSET).
bool IdentToInt(const std::string& Ident, int& Value);

class TFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ QName WRITE SetQName)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Charset READ Charset WRITE SetCharset)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(TFontStyles Style READ Style WRITE SetStyle)

public:
    enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    TFont();
    ~TFont() override;

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    // Negative: the pixel height of the characters; positive: of the cell.
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    // Points at 96 pixels per inch.
    int Size() const { return -FHeight * 72 / 96; }
    void SetSize(int Value) { SetHeight(-Value * 96 / 72); }
    int Charset() const { return FCharset; }
    void SetCharset(int Value) { FCharset = Value; }
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value);
    void Assign(const TFont& Source);
    // Takes the face, character height and styles of a Qt font, its
    // points counted at DotsPerInch; the colour stays. One change at most.
    void AssignFace(const QFont& Source, double DotsPerInch);

    QFont ToQFont() const;
    // Called after every change.
    std::function<void()> OnChange;

private:
    QString QName() const;
    void SetQName(const QString& Value);
    void Changed();
    void ColorChanged();

    std::string FName = "MS Sans Serif";
    int FHeight = -11;
    int FCharset = DEFAULT_CHARSET;
    TColor FColor = clWindowText;
    TFontStyles FStyle;
    mutable std::unique_ptr<QFont> FCache;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TFont::TFontStyles)
using TFontStyles = TFont::TFontStyles;
using enum TFont::TFontStyle;

enum TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};

// Draws on a control's back buffer. Inside a paint cycle it draws with the
// cycle's painter; at any other moment each call paints the buffer and the
// result reaches the screen at once.
class TCanvas {
public:
    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush Brush;
    TPen Pen;
    TFont Font;

    void FillRect(const TRect& R);
    // Text at (X, Y), clipped to R, over R filled with the brush. With
    // Ellipsis, text that reaches past R's right edge is cut before it,
    // where an ellipsis ("...") fits after it; text that ends inside is
    // drawn as without.
    void TextRect(const TRect& R, int X, int Y, const std::string& Text, bool Ellipsis = false);
    // Text in R over R filled with the brush, broken into lines at word
    // boundaries (a word wider than R at any character) from Y down,
    // each line within Margin of R's sides and placed in them as Align
    // says (left, right or centred); as many lines as fit above R's
    // bottom, the last of them cut where an ellipsis fits after it when
    // more text follows.
    void WrappedTextRect(const TRect& R, int Y, int Margin, const std::string& Text, Qt::Alignment Align);
    void TextOut(int X, int Y, const std::string& Text);
    // The dotted rectangle that marks the focused cell.
    void DrawFocusRect(const TRect& R);
    void MoveTo(int X, int Y) { FPenPos = {X, Y}; }
    void LineTo(int X, int Y);
    int TextWidth(const std::string& Text) const;
    int TextHeight(const std::string& Text) const;
    // What a paint cycle needs painted; the whole buffer outside one.
    TRect ClipRect() const;
    // Whether a paint cycle needs any of R painted (ClipRect is the bounds
    // of what it needs, which may be far apart parts); true outside one.
    bool Needs(const TRect& R) const;
    // The device context for the user32 calls (DrawFrameControl, DrawEdge).
    TCanvas* Handle() { return this; }

    // Library use: the buffer, the palette of system colours, the paint
    // cycle and the route to the screen.
    void SetBuffer(QImage* Buffer) { FBuffer = Buffer; }
    // The system colours' palette, the application's while none is set.
    const QPalette* Palette() const { return FPalette; }
    void SetPalette(const QPalette* Value) { FPalette = Value; }
    void BeginPaint(QPainter& Painter) { FPainter = &Painter; }
    void EndPaint() { FPainter = nullptr; }
    bool Painting() const { return FPainter != nullptr; }
    // Outside a paint cycle: before drawing on the buffer, and after.
    std::function<void(const TRect&)> OnDrawingOutsidePaint;
    std::function<void(const TRect&)> OnDrawnOutsidePaint;
    // Runs Draw with a painter on the buffer; R is the area it touches.
    void Draw(const TRect& R, const std::function<void(QPainter&)>& Draw);

private:
    // Runs Text with a painter on the buffer over R, filled with the brush
    // first unless it is clear, with the text's colour and font.
    void DrawText(const TRect& R,
                  const std::function<void(QPainter&, const QRect&, const QColor&, const QFont&)>& Text);

    TPoint FPenPos;
    QImage* FBuffer = nullptr;
    const QPalette* FPalette = nullptr;
    QPainter* FPainter = nullptr;
};

} // namespace Vcl
