#include "Windows.h"

#include <QClipboard>
#include <QColor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

BOOL InflateRect(TRect& R, int dx, int dy)
{
    R.Left -= dx;
    R.Right += dx;
    R.Top -= dy;
    R.Bottom += dy;
    return 1;
}

namespace {
void HLine(QPainter& P, int X1, int X2, int Y, const QColor& C)
{
    P.fillRect(X1, Y, X2 - X1, 1, C);
}
void VLine(QPainter& P, int X, int Y1, int Y2, const QColor& C)
{
    P.fillRect(X, Y1, 1, Y2 - Y1, C);
}
} // namespace

BOOL DrawFrameControl(HDC DC, TRect* R, UINT Type, UINT State)
{
    if (!DC || !R || Type != DFC_BUTTON || R->Width() < 4 || R->Height() < 4)
        return 0;
    const TRect r = *R;
    const bool inactive = State & DFCS_INACTIVE;
    DC->Draw(r, [&](QPainter& p) {
        // Sunken frame: shadow and dark shadow top-left, highlight and light bottom-right.
        HLine(p, r.Left, r.Right - 1, r.Top, ColorToQColor(clBtnShadow));
        VLine(p, r.Left, r.Top, r.Bottom - 1, ColorToQColor(clBtnShadow));
        HLine(p, r.Left, r.Right, r.Bottom - 1, ColorToQColor(clBtnHighlight));
        VLine(p, r.Right - 1, r.Top, r.Bottom - 1, ColorToQColor(clBtnHighlight));
        HLine(p, r.Left + 1, r.Right - 2, r.Top + 1, ColorToQColor(cl3DDkShadow));
        VLine(p, r.Left + 1, r.Top + 1, r.Bottom - 2, ColorToQColor(cl3DDkShadow));
        HLine(p, r.Left + 1, r.Right - 1, r.Bottom - 2, ColorToQColor(cl3DLight));
        VLine(p, r.Right - 2, r.Top + 1, r.Bottom - 2, ColorToQColor(cl3DLight));
        const QRect inside(r.Left + 2, r.Top + 2, r.Width() - 4, r.Height() - 4);
        p.fillRect(inside, ColorToQColor(inactive ? clBtnFace : clWindow));
        if (!(State & DFCS_CHECKED))
            return;
        // The classic tick: seven columns, each three pixels tall.
        const QColor mark = ColorToQColor(inactive ? clBtnShadow : clWindowText);
        const int x0 = inside.left() + (inside.width() - 7) / 2;
        const int y0 = inside.top() + (inside.height() - 7) / 2;
        for (int i = 0; i < 7; ++i)
            p.fillRect(x0 + i, y0 + (i <= 2 ? i + 2 : 6 - i), 1, 3, mark);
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
    const QColor light = ColorToQColor(inner ? clBtnHighlight : cl3DLight);
    const QColor dark = ColorToQColor(inner ? clBtnShadow : cl3DDkShadow);
    const QColor topLeft = raised ? light : dark;
    const QColor bottomRight = raised ? dark : light;
    DC->Draw(r, [&](QPainter& p) {
        if (Flags & BF_BOTTOM)
            HLine(p, r.Left, r.Right, r.Bottom - 1, bottomRight);
        if (Flags & BF_RIGHT)
            VLine(p, r.Right - 1, r.Top, r.Bottom, bottomRight);
        if (Flags & BF_TOP)
            HLine(p, r.Left, r.Right, r.Top, topLeft);
        if (Flags & BF_LEFT)
            VLine(p, r.Left, r.Top, r.Bottom, topLeft);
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

constexpr int CaptionButtons = 100; // room a window manager's title bar takes beside the caption

struct TBoxButton {
    QMessageBox::StandardButton Standard;
    int Result;
};
} // namespace

int MessageBox(const std::string& Text, const std::string& Caption, UINT Type)
{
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
