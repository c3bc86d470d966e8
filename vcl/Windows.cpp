#include "Windows.h"
#include "Windows_p.h"

#include <QClipboard>
#include <QColor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTransform>

#include <cmath>

namespace Vcl {

BOOL InflateRect(TRect& R, int dx, int dy)
{
    R.Left -= dx;
    R.Right += dx;
    R.Top -= dy;
    R.Bottom += dy;
    return 1;
}

namespace {
// The colour of an inactive box's tick: the button shadow, or the grey of
// disabled text where that stands out more from the button face (under
// dark palettes, whose shadow is darker than a dark face).
QColor InactiveMark(const QPalette* Palette)
{
    const int face = ColorToQColor(clBtnFace, Palette).lightness();
    const QColor shadow = ColorToQColor(clBtnShadow, Palette);
    const QColor grey = ColorToQColor(clGrayText, Palette);
    return std::abs(grey.lightness() - face) > std::abs(shadow.lightness() - face) ? grey : shadow;
}

// The classic check box at scale 1, pixel by pixel.
void DrawClassicBox(QPainter& P, const QPalette* Palette, const TRect& R, bool Inactive, bool Checked)
{
    // Sunken frame: shadow and dark shadow top-left, highlight and light bottom-right.
    const auto h = [&](int X1, int X2, int Y, TColor C) { P.fillRect(X1, Y, X2 - X1, 1, ColorToQColor(C, Palette)); };
    const auto v = [&](int X, int Y1, int Y2, TColor C) { P.fillRect(X, Y1, 1, Y2 - Y1, ColorToQColor(C, Palette)); };
    h(R.Left, R.Right - 1, R.Top, clBtnShadow);
    v(R.Left, R.Top, R.Bottom - 1, clBtnShadow);
    h(R.Left, R.Right, R.Bottom - 1, clBtnHighlight);
    v(R.Right - 1, R.Top, R.Bottom - 1, clBtnHighlight);
    h(R.Left + 1, R.Right - 2, R.Top + 1, cl3DDkShadow);
    v(R.Left + 1, R.Top + 1, R.Bottom - 2, cl3DDkShadow);
    h(R.Left + 1, R.Right - 1, R.Bottom - 2, cl3DLight);
    v(R.Right - 2, R.Top + 1, R.Bottom - 2, cl3DLight);
    const QRect inside(R.Left + 2, R.Top + 2, R.Width() - 4, R.Height() - 4);
    P.fillRect(inside, ColorToQColor(Inactive ? clBtnFace : clWindow, Palette));
    if (!Checked)
        return;
    // The classic tick: seven columns, each three pixels tall.
    const QColor mark = Inactive ? InactiveMark(Palette) : ColorToQColor(clWindowText, Palette);
    const int x0 = inside.left() + (inside.width() - 7) / 2;
    const int y0 = inside.top() + (inside.height() - 7) / 2;
    for (int i = 0; i < 7; ++i)
        P.fillRect(x0 + i, y0 + (i <= 2 ? i + 2 : 6 - i), 1, 3, mark);
}

// The same box at another scale, laid out in device pixels: frame lines of
// even width and a smooth, anti-aliased tick.
void DrawScaledBox(QPainter& P, const QPalette* Palette, const TRect& R, bool Inactive, bool Checked)
{
    const double scale = DeviceScale(P);
    const int line = LinePixels(scale);
    const auto device = [scale](int Logical) { return int(std::lround(Logical * scale)); };
    const QRect box(QPoint(device(R.Left), device(R.Top)), QPoint(device(R.Right) - 1, device(R.Bottom) - 1));
    P.save();
    P.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale)); // device pixels
    const auto frame = [&](const QRect& B, TColor TopLeft, TColor BottomRight) {
        P.fillRect(B.left(), B.top(), B.width(), line, ColorToQColor(TopLeft, Palette));
        P.fillRect(B.left(), B.top(), line, B.height(), ColorToQColor(TopLeft, Palette));
        P.fillRect(B.left(), B.bottom() + 1 - line, B.width(), line, ColorToQColor(BottomRight, Palette));
        P.fillRect(B.right() + 1 - line, B.top() + line, line, B.height() - line, ColorToQColor(BottomRight, Palette));
    };
    frame(box, clBtnShadow, clBtnHighlight);
    frame(box.adjusted(line, line, -line, -line), cl3DDkShadow, cl3DLight);
    const QRectF inside = box.adjusted(2 * line, 2 * line, -2 * line, -2 * line);
    P.fillRect(inside, ColorToQColor(Inactive ? clBtnFace : clWindow, Palette));
    if (Checked) {
        // The tick's centre line in the ten-pixel inside of the 14-pixel box.
        const double unit = inside.width() / 10.0;
        QPainterPath tick(inside.topLeft() + QPointF(1.5, 4.5) * unit);
        tick.lineTo(inside.topLeft() + QPointF(3.5, 6.5) * unit);
        tick.lineTo(inside.topLeft() + QPointF(7.5, 2.5) * unit);
        P.setRenderHint(QPainter::Antialiasing);
        P.strokePath(tick, QPen(Inactive ? InactiveMark(Palette) : ColorToQColor(clWindowText, Palette), 2.2 * unit,
                                Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
    P.restore();
}
} // namespace

BOOL DrawFrameControl(HDC DC, TRect* R, UINT Type, UINT State)
{
    if (!DC || !R || Type != DFC_BUTTON || R->Width() < 4 || R->Height() < 4)
        return 0;
    const TRect r = *R;
    DC->Draw(r, [&](QPainter& p) {
        (DeviceScale(p) == 1.0 ? DrawClassicBox : DrawScaledBox)(p, DC->Palette(), r, State & DFCS_INACTIVE,
                                                                 State & DFCS_CHECKED);
    });
    return 1;
}

BOOL DrawEdge(HDC DC, TRect* R, UINT Edge, UINT Flags)
{
    if (!DC || !R || R->IsEmpty())
        return 0;
    const TRect r = *R;
    // Raised edges are light top-left and dark bottom-right; sunken the reverse.
    const bool inner = Edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
    const bool raised = Edge & (BDR_RAISEDINNER | BDR_RAISEDOUTER);
    const QColor light = ColorToQColor(inner ? clBtnHighlight : cl3DLight, DC->Palette());
    const QColor dark = ColorToQColor(inner ? clBtnShadow : cl3DDkShadow, DC->Palette());
    const QColor topLeft = raised ? light : dark;
    const QColor bottomRight = raised ? dark : light;
    DC->Draw(r, [&](QPainter& p) {
        if (Flags & BF_BOTTOM)
            CrispLine(p, true, r.Left, r.Right, r.Bottom - 1, bottomRight, true);
        if (Flags & BF_RIGHT)
            CrispLine(p, false, r.Top, r.Bottom, r.Right - 1, bottomRight, true);
        if (Flags & BF_TOP)
            CrispLine(p, true, r.Left, r.Right, r.Top, topLeft);
        if (Flags & BF_LEFT)
            CrispLine(p, false, r.Top, r.Bottom, r.Left, topLeft);
    });
    return 1;
}

// ---------------------------------------------------------------- MessageBox

namespace {
// Keeps a box's frame, as the window manager draws it, centred on the
// screen: once on showing, and again when the frame's real size becomes
// known. Ctrl+C copies the box's caption, text and buttons, as message
// boxes on the platform do, so a result can be pasted elsewhere.
class TBoxFilter : public QObject {
public:
    bool eventFilter(QObject* Watched, QEvent* E) override
    {
        auto* box = qobject_cast<QMessageBox*>(Watched);
        if (!box)
            return false;
        switch (E->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate: Centre(*box); return false;
        case QEvent::KeyPress:
            if (!static_cast<QKeyEvent*>(E)->matches(QKeySequence::Copy))
                return false;
            Copy(*box);
            return true;
        default: return false;
        }
    }

private:
    void Centre(QMessageBox& Box)
    {
        const QRect frame = Box.frameGeometry();
        const QMargins margins(Box.x() - frame.x(), Box.y() - frame.y(), 0, 0);
        if (FCentred && margins == FMargins && frame.size() == FSize)
            return;
        FCentred = true;
        FMargins = margins;
        FSize = frame.size();
        const QRect screen = (Box.screen() ? Box.screen() : QGuiApplication::primaryScreen())->geometry();
        const QPoint corner(screen.x() + (screen.width() - frame.width()) / 2,
                            screen.y() + (screen.height() - frame.height()) / 2);
        Box.move(corner + QPoint(margins.left(), margins.top()));
    }

    static void Copy(const QMessageBox& Box)
    {
        const QString rule = QStringLiteral("---------------------------\n");
        QString buttons;
        for (QAbstractButton* b : Box.buttons())
            buttons += b->text().remove('&') + "   ";
        QGuiApplication::clipboard()->setText(rule + Box.windowTitle() + "\n" + rule + Box.text() + "\n" + rule +
                                              buttons.trimmed() + "\n" + rule);
    }

    bool FCentred = false;
    QMargins FMargins;
    QSize FSize;
};

TMessageBoxAnswer& Answer()
{
    static TMessageBoxAnswer answer;
    return answer;
}

constexpr int CaptionButtons = 100; // room a window manager's title bar takes beside the caption

struct TBoxButton {
    QMessageBox::StandardButton Standard;
    int Result;
};
} // namespace

void SetMessageBoxAnswer(TMessageBoxAnswer Value)
{
    Answer() = std::move(Value);
}

int MessageBox(const std::string& Text, const std::string& Caption, UINT Type)
{
    if (Answer())
        return Answer()(Text, Caption, Type);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (Type & MB_ICONMASK) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    std::vector<TBoxButton> buttons;
    switch (Type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }

    QMessageBox box(icon, QString::fromStdString(Caption), QString::fromStdString(Text));
    for (const TBoxButton& b : buttons)
        // Plain buttons, whatever icons the desktop style would give them.
        box.addButton(b.Standard)->setIcon(QIcon());
    // Wide enough for its caption beside the frame's buttons, as the
    // platform's boxes are.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + CaptionButtons, 0,
                                      QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    TBoxFilter filter;
    box.installEventFilter(&filter);
    const int pressed = box.exec();
    for (const TBoxButton& b : buttons)
        if (pressed == b.Standard)
            return b.Result;
    return buttons.size() == 1 ? IDOK : IDCANCEL;
}

} // namespace Vcl
