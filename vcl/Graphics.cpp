#include "Graphics.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace Vcl {

QColor ColorToQColor(TColor Color, const QPalette* Palette)
{
    if ((Color & clSystemColor) != clSystemColor)
        return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
    const QPalette palette = Palette ? *Palette : QApplication::palette();
    switch (Color) {
    case clWindow: return palette.color(QPalette::Base);
    case clWindowText: return palette.color(QPalette::Text);
    case clHighlight: return palette.color(QPalette::Highlight);
    case clHighlightText: return palette.color(QPalette::HighlightedText);
    case clBtnFace: return palette.color(QPalette::Button);
    case clBtnShadow: return palette.color(QPalette::Dark);
    case clGrayText: return palette.color(QPalette::Disabled, QPalette::Text);
    case clBtnText: return palette.color(QPalette::ButtonText);
    case clBtnHighlight: return palette.color(QPalette::Light);
    case cl3DDkShadow: return palette.color(QPalette::Shadow);
    case cl3DLight: return palette.color(QPalette::Midlight);
    case clWindowFrame: return palette.color(QPalette::Shadow);
    default: return palette.color(QPalette::Window);
    }
}

bool IdentToInt(const std::string& Ident, int& Value)
{
    static const std::map<std::string, int> idents = {
        {"clScrollBar", clScrollBar},
        {"clBackground", clBackground},
        {"clWindow", clWindow},
        {"clWindowFrame", clWindowFrame},
        {"clWindowText", clWindowText},
        {"clHighlight", clHighlight},
        {"clHighlightText", clHighlightText},
        {"clBtnFace", clBtnFace},
        {"clBtnShadow", clBtnShadow},
        {"clGrayText", clGrayText},
        {"clBtnText", clBtnText},
        {"clBtnHighlight", clBtnHighlight},
        {"cl3DDkShadow", cl3DDkShadow},
        {"cl3DLight", cl3DLight},
        {"clBlack", clBlack},
        {"clMaroon", clMaroon},
        {"clGreen", clGreen},
        {"clNavy", clNavy},
        {"clGray", clGray},
        {"clSilver", clSilver},
        {"clRed", clRed},
        {"clBlue", clBlue},
        {"clWhite", clWhite},
        {"ANSI_CHARSET", ANSI_CHARSET},
        {"DEFAULT_CHARSET", DEFAULT_CHARSET},
        {"SYMBOL_CHARSET", SYMBOL_CHARSET},
    };
    const auto it = idents.find(Ident);
    if (it == idents.end())
        return false;
    Value = it->second;
    return true;
}

// ---------------------------------------------------------------- TFont

TFont::TFont() = default;
TFont::~TFont() = default;

void TFont::Changed()
{
    FCache.reset();
    if (OnChange)
        OnChange();
}

void TFont::SetName(const std::string& Value)
{
    FName = Value;
    Changed();
}

void TFont::SetHeight(int Value)
{
    FHeight = Value;
    Changed();
}

void TFont::SetColor(TColor Value)
{
    if (Value == FColor)
        return;
    FColor = Value;
    ColorChanged();
}

void TFont::ColorChanged()
{
    // The colour is not part of the face: the cached face stays.
    if (OnChange)
        OnChange();
}

void TFont::SetStyle(TFontStyles Value)
{
    FStyle = Value;
    Changed();
}

QString TFont::QName() const
{
    return QString::fromStdString(FName);
}
void TFont::SetQName(const QString& Value)
{
    SetName(Value.toStdString());
}

void TFont::AssignFace(const QFont& Source, double DotsPerInch)
{
    const std::string name = Source.family().toStdString();
    const int pixels = Source.pixelSize() > 0 ? Source.pixelSize()
                                              : std::max(1, int(std::lround(Source.pointSizeF() * DotsPerInch / 72)));
    TFontStyles style;
    style.setFlag(fsBold, Source.bold());
    style.setFlag(fsItalic, Source.italic());
    style.setFlag(fsUnderline, Source.underline());
    style.setFlag(fsStrikeOut, Source.strikeOut());
    if (name == FName && -pixels == FHeight && style == FStyle)
        return;
    FName = name;
    FHeight = -pixels;
    FStyle = style;
    Changed();
}

void TFont::Assign(const TFont& Source)
{
    // Painters assign their fonts cell by cell: the same font changes nothing,
    // and a colour alone keeps the face.
    const bool sameFace =
        FName == Source.FName && FHeight == Source.FHeight && FCharset == Source.FCharset && FStyle == Source.FStyle;
    if (sameFace && FColor == Source.FColor)
        return;
    FName = Source.FName;
    FHeight = Source.FHeight;
    FCharset = Source.FCharset;
    FStyle = Source.FStyle;
    FColor = Source.FColor;
    if (sameFace)
        ColorChanged();
    else
        Changed();
}

QFont TFont::ToQFont() const
{
    if (!FCache) {
        QFont f(QString::fromStdString(FName));
        // The classic bitmap face is not on this desktop: its metrics are
        // kept by the nearest sans-serif face at the same pixel size.
        f.setStyleHint(QFont::SansSerif);
        if (FHeight < 0)
            f.setPixelSize(-FHeight);
        else if (FHeight > 0)
            f.setPixelSize(std::max(1, FHeight * 3 / 4));
        f.setBold(FStyle & fsBold);
        f.setItalic(FStyle & fsItalic);
        f.setUnderline(FStyle & fsUnderline);
        f.setStrikeOut(FStyle & fsStrikeOut);
        FCache = std::make_unique<QFont>(f);
    }
    return *FCache;
}

// ---------------------------------------------------------------- TCanvas

QRect ToQRect(const TRect& R)
{
    return QRect(R.Left, R.Top, R.Width(), R.Height());
}

double DeviceScale(const QPainter& P)
{
    return P.device() ? P.device()->devicePixelRatioF() : 1.0;
}

int LinePixels(double Scale)
{
    return Scale == 1.0 ? 1 : std::max(2, 2 * int(std::lround(Scale / 2)));
}

void CrispLine(QPainter& P, bool Horizontal, int From, int To, int At, const QColor& C, bool FarEdge)
{
    const double scale = DeviceScale(P);
    if (scale == 1.0) {
        P.fillRect(Horizontal ? QRect(From, At, To - From, 1) : QRect(At, From, 1, To - From), C);
        return;
    }
    const auto device = [scale](int Logical) { return int(std::lround(Logical * scale)); };
    const int line = LinePixels(scale);
    const int across = FarEdge ? device(At + 1) - line : device(At);
    const int from = device(From), length = device(To) - from;
    P.save();
    P.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale)); // device pixels
    P.fillRect(Horizontal ? QRect(from, across, length, line) : QRect(across, from, line, length), C);
    P.restore();
}

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

void TCanvas::Draw(const TRect& R, const std::function<void(QPainter&)>& Draw)
{
    if (FPainter) {
        Draw(*FPainter);
        return;
    }
    if (!FBuffer || FBuffer->isNull())
        return;
    if (OnDrawingOutsidePaint)
        OnDrawingOutsidePaint(R);
    {
        QPainter painter(FBuffer);
        Draw(painter);
    }
    if (OnDrawnOutsidePaint)
        OnDrawnOutsidePaint(R);
}

TRect TCanvas::ClipRect() const
{
    QRect r;
    if (FPainter && FPainter->hasClipping())
        r = FPainter->clipBoundingRect().toAlignedRect();
    else if (FBuffer)
        r = QRect(QPoint(0, 0), FBuffer->deviceIndependentSize().toSize());
    return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

bool TCanvas::Needs(const TRect& R) const
{
    return !FPainter || !FPainter->hasClipping() || FPainter->clipRegion().intersects(ToQRect(R));
}

void TCanvas::FillRect(const TRect& R)
{
    if (R.IsEmpty() || Brush.Style == bsClear)
        return;
    const QColor color = ColorToQColor(Brush.Color, FPalette);
    Draw(R, [&](QPainter& p) { p.fillRect(ToQRect(R), color); });
}

void TCanvas::DrawFocusRect(const TRect& R)
{
    if (R.Width() < 2 || R.Height() < 2)
        return;
    const QColor color = ColorToQColor(Font.Color(), FPalette);
    Draw(R, [&](QPainter& p) {
        p.save();
        QPen pen(color, 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(R.Left, R.Top, R.Width() - 1, R.Height() - 1));
        p.restore();
    });
}

namespace {

// Printable ASCII text in one font, drawn without shaping it each time:
// what shaping gives each character (its glyph, where it sits, its ink)
// and each pair (how far on the second starts) is learnt once, by shaping
// that character or pair alone, and a text of them is laid out from those.
// The glyphs and positions are then exactly those that shaping the whole
// text gives, and so are the pixels. A character or a pair that shaping
// treats otherwise (no glyph of the font's own, a ligature, a glyph moved
// up or down) is noted as needing shaping, and texts with it are shaped.
class TGlyphTable {
public:
    explicit TGlyphTable(const QFont& AFont) : FFont(AFont), FRaw(QRawFont::fromFont(AFont)) { FStep.fill(Unknown); }

    const QFont& Font() const { return FFont; }

    // The glyph run of Text with its origin at the baseline's start, and
    // the ink's extent about that origin; false when Text needs shaping.
    bool Lay(std::string_view Text, QGlyphRun& Run, QRectF& Ink)
    {
        QList<quint32> glyphs(qsizetype(Text.size()));
        QList<QPointF> positions(qsizetype(Text.size()));
        // The union of the glyphs' ink, as QRectF's | makes it (an empty
        // glyph, as a space's, adds nothing), without a call a glyph.
        QPointF from, to;
        bool inked = false;
        const bool laid = Walk(Text, [&](std::size_t I, const TCharacter& C, qreal X) {
            glyphs[qsizetype(I)] = C.Glyph;
            positions[qsizetype(I)] = QPointF(X, C.Offset.y());
            if (C.Ink.isNull())
                return;
            const QPointF at = C.Ink.topLeft() + QPointF(X, C.Offset.y());
            const QPointF end = at + QPointF(C.Ink.width(), C.Ink.height());
            from = inked ? QPointF(std::min(from.x(), at.x()), std::min(from.y(), at.y())) : at;
            to = inked ? QPointF(std::max(to.x(), end.x()), std::max(to.y(), end.y())) : end;
            inked = true;
        });
        if (!laid)
            return false;
        if (inked)
            Ink = QRectF(from, to);
        Run.setRawFont(FRaw);
        Run.setGlyphIndexes(glyphs);
        Run.setPositions(positions);
        return true;
    }

    // The advance of Text, as QFontMetrics gives it; false when Text needs shaping.
    bool Width(std::string_view Text, int& Width)
    {
        qreal end = 0;
        if (!Walk(Text, [&](std::size_t, const TCharacter& C, qreal X) { end = X - C.Offset.x() + C.Advance; }))
            return false;
        Width = qRound(end);
        return true;
    }

private:
    static constexpr int First = 32;
    static constexpr int Count = 95; // ' ' to '~'
    static constexpr float Unknown = -1e30f;
    static constexpr float NeedsShaping = -2e30f;

    struct TCharacter {
        bool Known = false;
        bool Simple = false;
        quint32 Glyph = 0;
        QPointF Offset; // from the origin, as shaping places it alone
        qreal Advance = 0;
        QRectF Ink; // about the glyph's own position
    };

    // Calls Each(index, character, x) for each character of Text, x where
    // its glyph goes; false when Text needs shaping.
    template <class F> bool Walk(std::string_view Text, F&& Each)
    {
        if (Text.empty() || !FRaw.isValid())
            return false;
        qreal x = 0;
        for (std::size_t i = 0; i < Text.size(); ++i) {
            const TCharacter* c = Learnt(Text[i]);
            if (!c)
                return false;
            if (i == 0)
                x = c->Offset.x();
            else if (const qreal step = Step(Text[i - 1], Text[i]); step == NeedsShaping)
                return false;
            else
                x += step;
            Each(i, *c, x);
        }
        return true;
    }

    // The run of Text shaped alone, its positions from the baseline's
    // start, when it is one run in the table's font.
    bool Shaped(const QString& Text, QList<quint32>& Glyphs, QList<QPointF>& Positions, qreal* Advance = nullptr) const
    {
        QTextLayout layout(Text, FFont);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || runs[0].rawFont() != FRaw)
            return false;
        Glyphs = runs[0].glyphIndexes();
        Positions = runs[0].positions();
        for (QPointF& p : Positions)
            p.ry() -= line.ascent();
        if (Advance)
            *Advance = line.horizontalAdvance();
        return Glyphs.size() == Text.size();
    }

    const TCharacter* Learnt(char C)
    {
        const int k = int(static_cast<unsigned char>(C)) - First;
        if (k < 0 || k >= Count)
            return nullptr;
        TCharacter& c = FCharacter[std::size_t(k)];
        if (!c.Known) {
            c.Known = true;
            QList<quint32> glyphs;
            QList<QPointF> positions;
            if (Shaped(QString(QChar(C)), glyphs, positions, &c.Advance) && glyphs[0] != 0) {
                c.Simple = true;
                c.Glyph = glyphs[0];
                c.Offset = positions[0];
                c.Ink = FRaw.boundingRect(c.Glyph);
            }
        }
        return c.Simple ? &c : nullptr;
    }

    float Step(char A, char B)
    {
        float& step = FStep[std::size_t(A - First) * Count + std::size_t(B - First)];
        if (step == Unknown) {
            QList<quint32> glyphs;
            QList<QPointF> positions;
            const bool same = Shaped(QString(QChar(A)) + QChar(B), glyphs, positions) &&
                              glyphs[0] == Learnt(A)->Glyph && glyphs[1] == Learnt(B)->Glyph &&
                              positions[0].y() == positions[1].y();
            step = same ? float(positions[1].x() - positions[0].x()) : NeedsShaping;
        }
        return step;
    }

    QFont FFont;
    QRawFont FRaw;
    std::array<TCharacter, Count> FCharacter;
    std::array<float, std::size_t(Count) * Count> FStep;
};

std::vector<std::unique_ptr<TGlyphTable>>& GlyphTables()
{
    static std::vector<std::unique_ptr<TGlyphTable>> tables;
    return tables;
}

// The tables of the fonts drawn with lately, the last used first; they go
// with the application, before its fonts do.
TGlyphTable& GlyphTable(const QFont& Font)
{
    constexpr std::size_t Kept = 16;
    std::vector<std::unique_ptr<TGlyphTable>>& tables = GlyphTables();
    if (tables.empty())
        qAddPostRoutine([] { GlyphTables().clear(); });
    auto it = std::find_if(tables.begin(), tables.end(), [&](const auto& T) { return T->Font() == Font; });
    if (it == tables.end()) {
        if (tables.size() == Kept)
            tables.pop_back();
        tables.insert(tables.begin(), std::make_unique<TGlyphTable>(Font));
    } else if (it != tables.begin()) {
        std::rotate(tables.begin(), it, it + 1);
    }
    return *tables.front();
}

} // namespace

void TCanvas::DrawText(const TRect& R,
                       const std::function<void(QPainter&, const QRect&, const QColor&, const QFont&)>& Text)
{
    if (R.IsEmpty())
        return;
    const QColor back = ColorToQColor(Brush.Color, FPalette);
    const QColor fore = ColorToQColor(Font.Color(), FPalette);
    const QFont font = Font.ToQFont();
    Draw(R, [&](QPainter& p) {
        const QRect r = ToQRect(R);
        if (Brush.Style != bsClear)
            p.fillRect(r, back);
        Text(p, r, fore, font);
    });
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const std::string& Text, bool Ellipsis)
{
    DrawText(R, [&](QPainter& p, const QRect& r, const QColor& fore, const QFont& font) {
        // Printable ASCII in a font without lines drawn through or under it,
        // not laid out right to left (Qt's automatic direction lays it out
        // left to right), on pixels the painter does not scale, goes
        // without shaping; text whose ink stays inside R (and a pixel about
        // it for its smoothing) needs no clipping either.
        QGlyphRun run;
        QRectF ink;
        TGlyphTable* table = !font.underline() && !font.strikeOut() && p.layoutDirection() != Qt::RightToLeft &&
                                     p.deviceTransform().type() <= QTransform::TxTranslate
                                 ? &GlyphTable(font)
                                 : nullptr;
        const bool laid = table && table->Lay(Text, run, ink);
        const QFontMetrics metrics(font);
        const QPointF origin(X, Y + metrics.ascent());
        const bool clip = !laid || !QRectF(r).contains(ink.translated(origin).adjusted(-1, -1, 1, 1));
        const QPen pen = p.pen();
        if (clip) {
            p.save();
            p.setClipRect(r, Qt::IntersectClip);
        }
        p.setPen(fore);
        // Only text that is clipped may pass R's right edge: only it is
        // measured, laid text by the table (as QFontMetrics measures it).
        const QString text = clip ? QString::fromStdString(Text) : QString();
        const int room = R.Right - X;
        const auto wider = [&] {
            int width;
            return laid && table->Width(Text, width) ? width > room : metrics.horizontalAdvance(text) > room;
        };
        if (laid && !(Ellipsis && clip && wider())) {
            p.drawGlyphRun(origin, run);
        } else {
            p.setFont(font);
            p.drawText(origin, Ellipsis && metrics.horizontalAdvance(text) > room
                                   ? metrics.elidedText(text, Qt::ElideRight, room)
                                   : text);
        }
        if (clip)
            p.restore();
        else
            p.setPen(pen);
    });
}

void TCanvas::WrappedTextRect(const TRect& R, int Y, int Margin, const std::string& Text, Qt::Alignment Align)
{
    DrawText(R, [&](QPainter& p, const QRect& r, const QColor& fore, const QFont& font) {
        const QFontMetrics metrics(font);
        const QString text = QString::fromStdString(Text);
        const int room = std::max(1, r.width() - 2 * Margin);
        // At least one line, however low the cell.
        const int lines = std::max(1, (R.Bottom - Y) / metrics.lineSpacing());
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<QString> shown;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room);
            if (int(shown.size()) == lines - 1) {
                // The last line that fits holds the rest of the text.
                const QString rest = text.mid(line.textStart());
                shown.push_back(metrics.elidedText(rest, Qt::ElideRight, room));
                break;
            }
            shown.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        p.setPen(fore);
        p.setFont(font);
        int top = Y;
        for (const QString& line : shown) {
            const int width = metrics.horizontalAdvance(line);
            const int x = Align & Qt::AlignRight     ? r.right() + 1 - Margin - width
                          : Align & Qt::AlignHCenter ? r.left() + std::max(Margin, (r.width() - width) / 2)
                                                     : r.left() + Margin;
            p.drawText(QPointF(x, top + metrics.ascent()), line);
            top += metrics.lineSpacing();
        }
        p.restore();
    });
}

void TCanvas::TextOut(int X, int Y, const std::string& Text)
{
    TextRect(Rect(X, Y, X + TextWidth(Text), Y + TextHeight(Text)), X, Y, Text);
}

void TCanvas::LineTo(int X, int Y)
{
    const TPoint from = FPenPos;
    const QColor color = ColorToQColor(Pen.Color, FPalette);
    const TRect area = Rect(std::min(from.X, X), std::min(from.Y, Y), std::max(from.X, X) + 1, std::max(from.Y, Y) + 1);
    Draw(area, [&](QPainter& p) {
        // The end point is not drawn, as on the platform.
        if (from.X == X && Pen.Width == 1)
            CrispLine(p, false, std::min(from.Y, Y), std::max(from.Y, Y), X, color);
        else if (from.Y == Y && Pen.Width == 1)
            CrispLine(p, true, std::min(from.X, X), std::max(from.X, X), Y, color);
        else if (from.X == X)
            p.fillRect(QRect(X, std::min(from.Y, Y), Pen.Width, std::abs(Y - from.Y)), color);
        else if (from.Y == Y)
            p.fillRect(QRect(std::min(from.X, X), Y, std::abs(X - from.X), Pen.Width), color);
        else {
            p.setPen(QPen(color, Pen.Width));
            p.drawLine(from.X, from.Y, X, Y);
        }
    });
    FPenPos = {X, Y};
}

int TCanvas::TextWidth(const std::string& Text) const
{
    const QFont font = Font.ToQFont();
    int width;
    if (GlyphTable(font).Width(Text, width))
        return width;
    return QFontMetrics(font).horizontalAdvance(QString::fromStdString(Text));
}

int TCanvas::TextHeight(const std::string& Text) const
{
    (void)Text;
    return QFontMetrics(Font.ToQFont()).height();
}

} // namespace Vcl
