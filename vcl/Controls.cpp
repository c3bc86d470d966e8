/*
 * Connects Qt widgets to the control classes. TControlWidget receives Qt's events, and
 * TControlEvents turns them into shift states, buttons and key codes and calls the controls'
 * virtual operations inside Guarded, so an exception reaches the installed handler or standard
 * error instead of Qt. TControl keeps bounds, alignment, anchors and visibility and applies them
 * to its widget; TWinControl keeps a list of children, places aligned and anchored ones and orders
 * their focus. TCustomControl paints through a canvas onto the widget's back buffer. The widget
 * tracks Dirty (still to be painted) and Stale (painted on the window but not in the buffer) so
 * that paints, scrolls and reads of the buffer agree.
 */
#include "Controls.h"

#include "ControlWidgets_p.h"
#include "Windows.h"

#include <QApplication>
#include <QBackingStore>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace Vcl {

namespace {

// A function-local static, so it exists before first use; it stays empty until
// SetEventExceptionHandler installs a handler.
std::function<void(const std::exception&)>& EventExceptionHandler()
{
    static std::function<void(const std::exception&)> handler;
    return handler;
}

// Buttons defaults to none for key events. Shift+Ctrl with the left button held gives
// 0x01|0x04|0x08 = 0x0D.
TShiftState ShiftOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons = Qt::NoButton)
{
    TShiftState s = 0;
    if (Modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (Modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (Modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (Buttons & Qt::LeftButton)
        s |= ssLeft;
    if (Buttons & Qt::RightButton)
        s |= ssRight;
    if (Buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// Any other button returns false and leaves Result unset, so callers drop the event before control
// code runs.
bool ButtonOf(Qt::MouseButton Button, TMouseButton& Result)
{
    switch (Button) {
    case Qt::LeftButton: Result = mbLeft; return true;
    case Qt::RightButton: Result = mbRight; return true;
    case Qt::MiddleButton: Result = mbMiddle; return true;
    default: return false;
    }
}

// Returns 0 for keys with no mapping. Letters and digits keep Qt's code, which is their uppercase
// ASCII value ('A' is 0x41).
Word VirtualKey(int Key)
{
    if ((Key >= Qt::Key_A && Key <= Qt::Key_Z) || (Key >= Qt::Key_0 && Key <= Qt::Key_9))
        return Word(Key);
    // F1 to F12 become consecutive codes from 0x70: F3 gives 0x70 + 2 = 0x72.
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F12)
        return Word(0x70 + (Key - Qt::Key_F1));
    switch (Key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Shift+Tab arrives as Backtab and also maps to VK_TAB; KeyPress adds ssShift to tell it from
    // plain Tab.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: return 0;
    }
}

} // namespace

std::function<void(const std::exception&)> SetEventExceptionHandler(std::function<void(const std::exception&)> Handler)
{
    // std::exchange stores the new handler and returns the old one in one step. An empty Handler
    // brings back printing to standard error.
    return std::exchange(EventExceptionHandler(), std::move(Handler));
}

void HandleEventException()
{
    const auto report = [](const std::exception& E) {
        if (const auto& handler = EventExceptionHandler())
            handler(E);
        else
            std::fprintf(stderr, "%s\n", E.what());
    };
    // Must be called inside a catch block: the bare throw rethrows the exception currently being
    // handled.
    try {
        throw;
    } catch (const std::exception& e) {
        report(e);
    } catch (...) {
        // Anything not derived from std::exception is reported as an Exception with a fixed
        // message, so the handler always receives a std::exception.
        report(Exception("An unknown error occurred"));
    }
}

// ---------------------------------------------------------------- events

void TControlEvents::MousePress(TControl& C, QMouseEvent* E, bool Double)
{
    TMouseButton button;
    if (!ButtonOf(E->button(), button))
        return;
    TShiftState shift = ShiftOf(E->modifiers(), E->buttons());
    // mouseDoubleClickEvent passes true, so the second press of a double click carries ssDouble.
    if (Double)
        shift |= ssDouble;
    // The widget's coordinates serve as client coordinates; toPoint rounds fractional positions.
    const QPoint p = E->position().toPoint();
    Guarded([&] { C.MouseDown(button, shift, p.x(), p.y()); });
}

void TControlEvents::MouseRelease(TControl& C, QMouseEvent* E)
{
    TMouseButton button;
    if (!ButtonOf(E->button(), button))
        return;
    const QPoint p = E->position().toPoint();
    Guarded([&] { C.MouseUp(button, ShiftOf(E->modifiers(), E->buttons()), p.x(), p.y()); });
}

void TControlEvents::MouseMove(TControl& C, QMouseEvent* E)
{
    const QPoint p = E->position().toPoint();
    Guarded([&] { C.MouseMove(ShiftOf(E->modifiers(), E->buttons()), p.x(), p.y()); });
}

bool TControlEvents::KeyPress(TControl& C, QKeyEvent* E)
{
    Word key = VirtualKey(E->key());
    // Returning false makes keyPressEvent hand the key to QWidget's default handling.
    if (!key)
        return false;
    TShiftState shift = ShiftOf(E->modifiers());
    if (E->key() == Qt::Key_Backtab)
        shift |= ssShift;
    Guarded([&] { C.KeyDown(key, shift); });
    return true;
}

void TControlEvents::Resized(TControl& C)
{
    const QSize size = C.FWidget->size();
    // After a plain control's own SetBounds the widget has exactly its size, so Resize runs only
    // for sizes imposed from outside.
    if (size.width() == C.ClientWidth() && size.height() == C.ClientHeight())
        return;
    // Qt or the window manager resized the widget: adopt its size.
    C.FWidth += size.width() - C.ClientWidth();
    // The difference is added so that any frame outside the client area is kept. For example,
    // width 300 with client 290 and a widget now 400 wide gives 300 + 400 - 290 = 410.
    C.FHeight += size.height() - C.ClientHeight();
    // The fields are set directly, not through SetBounds, so the widget's geometry is not set a
    // second time.
    Guarded([&] { C.Resize(); });
}

void TControlEvents::Paint(TCustomControl& C, QPainter& P)
{
    // A box opened from inside the paint handler would leave the rest of
    // the paint undone: the error is reported once the paint is over.
    std::exception_ptr failure;
    C.FCanvas.BeginPaint(P);
    try {
        C.Paint();
    } catch (...) {
        failure = std::current_exception();
    }
    // EndPaint runs even when Paint threw, because the exception was caught and stored.
    C.FCanvas.EndPaint();
    if (failure)
        QMetaObject::invokeMethod(
            C.FWidget, [failure] { Guarded([&] { std::rethrow_exception(failure); }); }, Qt::QueuedConnection);
}

void TControlEvents::WidgetDestroyed(TControl& C)
{
    // The widget is gone either way; the control goes with it unless it
    // is already on its way out (its owner is destroying it).
    C.FWidget = nullptr;
    // ~TControl calls MarkDestroying before deleting its widget, which leads here; this check
    // keeps that path from deleting the control a second time.
    if (!(C.ComponentState() & csDestroying))
        delete &C;
}

TControlWidget::~TControlWidget()
{
    // Control is null for a widget that no control was attached to.
    if (Control)
        TControlEvents::WidgetDestroyed(*Control);
}

void TControlEvents::FocusChanged(TControl& C, bool Entered)
{
    // qobject_cast gives null for controls that are not TWinControl, and those get no enter or
    // exit call.
    if (auto* win = qobject_cast<TWinControl*>(&C))
        Guarded([&] { Entered ? win->DoEnter() : win->DoExit(); });
}

void TControlEvents::ShowHint(TControl& C, QHelpEvent* E, QWidget* W)
{
    TRect area;
    std::string hint;
    // If HintAt throws, hint stays empty and the tooltip is hidden.
    Guarded([&] { hint = C.HintAt(E->pos().x(), E->pos().y(), area); });
    if (hint.empty()) {
        QToolTip::hideText();
        E->ignore();
        return;
    }
    // Passing area makes Qt hide the text once the pointer leaves it, so the next rest asks HintAt
    // again.
    QToolTip::showText(E->globalPos(), QString::fromStdString(hint), W,
                       QRect(area.Left, area.Top, area.Width(), area.Height()));
}

void TControlWidget::EnsureBuffer()
{
    // Only a widget with a Painted control has a buffer.
    if (!Painted)
        return;
    const qreal dpr = devicePixelRatioF();
    // The buffer is sized in device pixels: a 100×50 widget at ratio 1.5 gets 150×75. An empty
    // widget still gets a 1×1 image.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (Buffer.size() == pixels && Buffer.devicePixelRatio() == dpr)
        return;
    Buffer = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    Buffer.setDevicePixelRatio(dpr);
    // A new buffer has lost its contents, so it is filled with the control's colour and marked
    // Dirty throughout. Stale is cleared because nothing in it lags the window any more.
    Buffer.fill(ColorToQColor(Painted->Color(), &palette()));
    Painted->Canvas()->SetBuffer(&Buffer);
    Dirty = QRegion(rect());
    Stale = QRegion();
}

void TControlWidget::UpdateBuffer(const QRegion& Within)
{
    // Only parts painted straight on the window (Stale) and not still pending (Dirty) are
    // repainted into the buffer, so that drawing on or copying from it sees current pixels;
    // pending parts get painted anyway.
    const QRegion behind = Stale.subtracted(Dirty).intersected(Within);
    if (behind.isEmpty())
        return;
    Stale -= behind;
    QPainter painter(&Buffer);
    painter.setClipRegion(behind);
    TControlEvents::Paint(*Painted, painter);
}

void TControlWidget::Invalidate(const QRect& R)
{
    if (!Painted)
        return;
    // Recorded as Dirty, clipped to the widget; the next paintEvent paints it.
    Dirty += R.intersected(rect());
    update(R);
}

void TControlWidget::Scroll(const QRect& R, int DY)
{
    if (!Painted)
        return;
    EnsureBuffer();
    const QRect area = R.intersected(rect());
    if (DY == 0 || area.isEmpty())
        return;
    // Pixels move one for one only on an unscaled buffer.
    if (Buffer.devicePixelRatio() != 1 || std::abs(DY) >= area.height()) {
        Invalidate(area);
        return;
    }
    // Format_RGB32 uses 4 bytes a pixel.
    const auto bytes = std::size_t(area.width()) * 4;
    const auto line = [&](int Y) { return Buffer.scanLine(Y) + std::size_t(area.left()) * 4; };
    // Moving up copies rows top to bottom, and moving down copies bottom to top, so each source
    // row is read before it is overwritten. With rows 10..19 and DY = -3, rows 13..19 move to
    // 10..16.
    if (DY < 0) {
        for (int y = area.top() - DY; y <= area.bottom(); ++y)
            std::memmove(line(y + DY), line(y), bytes);
    } else {
        for (int y = area.bottom() - DY; y >= area.top(); --y)
            std::memmove(line(y + DY), line(y), bytes);
    }
    // What was still to be painted moved too, and so did the pixels' places.
    const QRegion moved = Dirty.intersected(area).translated(0, DY).intersected(area);
    // Dirty keeps its old parts as well as the moved ones, which can only add painting.
    Dirty += moved;
    // Stale outside the area is unchanged; inside it, Stale moves with the pixels and is clipped
    // to the area.
    Stale = Stale.subtracted(area) + Stale.intersected(area).translated(0, DY).intersected(area);
    // The uncovered strip is added: with rows 10..19 and DY = -3 it starts at 19 + 1 - 3 = 17 and
    // is 3 rows tall.
    Dirty += DY < 0 ? QRect(area.left(), area.bottom() + 1 + DY, area.width(), -DY)
                    : QRect(area.left(), area.top(), area.width(), DY);
    // The window's pixels move as the buffer's did: the toolkit moves them
    // where it can and asks for the uncovered part, and for the rest of
    // what is to be painted, again.
    scroll(0, DY, area);
    // Pending parts are asked for again at their new places.
    update(moved);
}

// Returns 1 for Ctrl+Tab, -1 for Ctrl+Shift+Tab (Backtab) and 0 for anything else, including
// non-key events.
int TControlEvents::CtrlTabDirection(const QEvent* E)
{
    if (E->type() != QEvent::KeyPress)
        return 0;
    const auto* key = static_cast<const QKeyEvent*>(E);
    if (!(key->modifiers() & Qt::ControlModifier))
        return 0;
    return key->key() == Qt::Key_Tab ? 1 : key->key() == Qt::Key_Backtab ? -1 : 0;
}

bool TControlWidget::event(QEvent* E)
{
    // Ctrl+Tab and Ctrl+Shift+Tab move the focus on from any control.
    if (const int direction = TControlEvents::CtrlTabDirection(E)) {
        focusNextPrevChild(direction > 0);
        return true;
    }
    // Tab and Shift+Tab reach a control that wants them instead of moving the focus.
    if (E->type() == QEvent::KeyPress) {
        // QWidget::event would turn Tab into a focus move before keyPressEvent is reached, so a
        // control that wants tabs gets them here first.
        auto* key = static_cast<QKeyEvent*>(E);
        auto* win = qobject_cast<TWinControl*>(Control);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && win && win->WantTabs()) {
            keyPressEvent(key);
            return true;
        }
    }
    if (E->type() == QEvent::ToolTip) {
        // The hint is always answered here, by a tooltip or by hiding it.
        TControlEvents::ShowHint(*Control, static_cast<QHelpEvent*>(E), this);
        return true;
    }
    // Other colours: everything is painted again in them.
    if (E->type() == QEvent::PaletteChange || E->type() == QEvent::StyleChange)
        Invalidate(rect());
    return QWidget::event(E);
}

void TControlWidget::mousePressEvent(QMouseEvent* E)
{
    // A press on a focusable control that lacks focus gives it focus before MouseDown is called.
    if (auto* win = qobject_cast<TWinControl*>(Control); win && win->CanFocus() && !win->Focused())
        win->SetFocus();
    TControlEvents::MousePress(*Control, E, false);
}

void TControlWidget::mouseDoubleClickEvent(QMouseEvent* E)
{
    TControlEvents::MousePress(*Control, E, true);
}
void TControlWidget::mouseReleaseEvent(QMouseEvent* E)
{
    TControlEvents::MouseRelease(*Control, E);
}
void TControlWidget::mouseMoveEvent(QMouseEvent* E)
{
    TControlEvents::MouseMove(*Control, E);
}

void TControlWidget::keyPressEvent(QKeyEvent* E)
{
    if (!TControlEvents::KeyPress(*Control, E))
        QWidget::keyPressEvent(E);
}

void TControlWidget::wheelEvent(QWheelEvent* E)
{
    bool handled = false;
    const QPoint p = E->position().toPoint();
    Guarded([&] {
        // The vertical angle delta is used; an unhandled wheel event goes to QWidget, which passes
        // it on to the parent.
        handled = Control->DoMouseWheel(ShiftOf(E->modifiers(), E->buttons()), E->angleDelta().y(), {p.x(), p.y()});
    });
    if (!handled)
        QWidget::wheelEvent(E);
}

void TControlWidget::focusInEvent(QFocusEvent* E)
{
    // The base handler runs first, so the widget already has its new focus state when DoEnter or
    // DoExit runs.
    QWidget::focusInEvent(E);
    TControlEvents::FocusChanged(*Control, true);
}

void TControlWidget::focusOutEvent(QFocusEvent* E)
{
    QWidget::focusOutEvent(E);
    TControlEvents::FocusChanged(*Control, false);
}

void TControlWidget::resizeEvent(QResizeEvent* E)
{
    QWidget::resizeEvent(E);
    // The buffer takes the new size before Resized lets control code run and possibly draw.
    EnsureBuffer();
    TControlEvents::Resized(*Control);
}

void TControlWidget::paintEvent(QPaintEvent* E)
{
    if (!Painted)
        return;
    EnsureBuffer();
    // What is to be painted again in the event's region is painted on the
    // window's own image alone, which spares copying it there; the buffer
    // catches up only when it is drawn on outside a paint or copied from
    // (UpdateBuffer). A scaled buffer, and a paint into anything else (a
    // grab), are painted in the buffer and copied, as they always were.
    const QRegion& region = E->region();
    QPainter screen(this);
    // The direct path needs an unscaled buffer and a painter whose target is the window's
    // backing-store image, not a grab.
    const bool direct = Buffer.devicePixelRatio() == 1 && screen.paintEngine() && WindowImage() &&
                        screen.paintEngine()->paintDevice() == WindowImage();
    // For example, if the whole widget is asked for and Dirty is a single 10×10 rectangle, that
    // rectangle is painted on the window and everything else is copied from the buffer.
    const QRegion painted = direct ? Dirty.intersected(region) : QRegion();
    // Indirect path: the buffer first catches up everywhere, then all of Dirty is painted into it
    // and cleared, and the copy below shows it.
    if (!direct && !Dirty.isEmpty()) {
        UpdateBuffer(rect());
        const QRegion dirty = Dirty;
        Dirty = QRegion();
        QPainter painter(&Buffer);
        painter.setClipRegion(dirty);
        TControlEvents::Paint(*Painted, painter);
    }
    Dirty -= painted;
    const QRegion copied = region.subtracted(painted);
    // The copied parts must be current in the buffer before they are drawn.
    UpdateBuffer(copied);
    if (!copied.isEmpty()) {
        screen.setClipRegion(copied);
        screen.drawImage(0, 0, Buffer);
    }
    if (!painted.isEmpty()) {
        // The state a painter on the buffer starts with, not the widget's.
        screen.setPen(QPen());
        screen.setBackground(Qt::white);
        screen.setFont(QFont());
        screen.setLayoutDirection(QGuiApplication::layoutDirection());
        screen.setClipRegion(painted);
        TControlEvents::Paint(*Painted, screen);
        // These parts are current on the window only, so the buffer must catch up later.
        Stale += painted;
    }
}

QImage* TControlWidget::WindowImage() const
{
    QBackingStore* store = window()->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    // Without a raster backing store this gives null, so paintEvent takes the buffered path and
    // CopyFromWindow copies nothing.
    return device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
}

void TControlWidget::CopyFromWindow()
{
    // Beneath the children the window shows none of this widget's pixels:
    // those are painted.
    const QRegion children = childrenRegion();
    // Stale pixels are copied back from the window at the widget's offset; Source composition
    // replaces what the buffer held.
    if (const QImage* image = WindowImage(); image && !Stale.isEmpty()) {
        const QPoint at = mapTo(window(), QPoint(0, 0));
        QPainter painter(&Buffer);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setClipRegion(Stale.subtracted(children));
        painter.drawImage(QPoint(0, 0), *image, QRect(at, size()));
    }
    // Pending or stale parts under children cannot be taken from the window, so they are painted
    // into the buffer.
    const QRegion hidden = Dirty.united(Stale).intersected(children);
    Stale = QRegion();
    if (!hidden.isEmpty()) {
        QPainter painter(&Buffer);
        painter.setClipRegion(hidden);
        TControlEvents::Paint(*Painted, painter);
    }
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner, QWidget* AWidget) : TComponent(AOwner), FWidget(AWidget)
{
    // Without this, closing the widget could delete it while the control still points to it.
    FWidget->setAttribute(Qt::WA_DeleteOnClose, false);
    // A font change reaches the widget and repaints it.
    FFont.OnChange = [this] { FontChanged(); };
}

TControl::~TControl()
{
    // This comes before deleting the widget, so WidgetDestroyed, reached through that delete,
    // leaves this control alone.
    MarkDestroying();
    SetParent(nullptr);
    delete FWidget;
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The requested sizes are compared before clamping: a negative width against a zero width
    // still counts as resized.
    const bool resized = AWidth != FWidth || AHeight != FHeight;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = std::max(0, AWidth);
    FHeight = std::max(0, AHeight);
    UpdateWidgetGeometry();
    if (resized)
        Resize();
    // The parent realigns an aligned control, which may move it away from the bounds just set.
    if (FParent && FAlign != alNone)
        FParent->AlignControls();
}

void TControl::UpdateWidgetGeometry()
{
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TControl::SetAlign(TAlign Value)
{
    FAlign = Value;
    if (FParent)
        FParent->AlignControls();
}

void TControl::SetParent(TWinControl* Value)
{
    if (Value == FParent)
        return;
    if (FParent)
        std::erase(FParent->FControls, this);
    FParent = Value;
    if (!FWidget)
        return; // destroyed with the Qt parent it was put into
    FWidget->setParent(FParent ? FParent->FWidget : nullptr);
    if (!FParent)
        return;
    FParent->FControls.push_back(this);
    UpdateWidgetGeometry();
    // Visibility is applied only once the control is parented; before that SetVisible just stores
    // it.
    FWidget->setVisible(FVisible);
    FParent->AlignControls();
}

void TControl::SetVisible(bool Value)
{
    FVisible = Value;
    if (FParent)
        FWidget->setVisible(Value);
}

void TControl::SetColor(TColor Value)
{
    FColor = Value;
    ColorChanged();
}

void TControl::ColorChanged()
{
    Invalidate();
}

void TControl::FontChanged()
{
    FWidget->setFont(FFont.ToQFont());
    Invalidate();
}

void TControl::SetCaption(const std::string& Value)
{
    FCaption = Value;
    CaptionChanged();
}

std::string TControl::AccessibleName() const
{
    return QAccessibleName().toStdString();
}

void TControl::SetAccessibleName(const std::string& Value)
{
    SetQAccessibleName(QString::fromStdString(Value));
}

QString TControl::QAccessibleName() const
{
    return FWidget->accessibleName();
}

void TControl::SetQAccessibleName(const QString& Value)
{
    FWidget->setAccessibleName(Value);
}

void TControl::Invalidate()
{
    FWidget->update();
}

void TControl::MouseDown(TMouseButton, TShiftState, int, int) {}
void TControl::MouseUp(TMouseButton, TShiftState, int, int) {}
void TControl::MouseMove(TShiftState, int, int) {}
void TControl::DblClick() {}
void TControl::KeyDown(Word&, TShiftState) {}
void TControl::Click() {}

std::string TControl::HintAt(int X, int Y, TRect& Area)
{
    (void)X;
    (void)Y;
    (void)Area;
    return {};
}
bool TControl::DoMouseWheel(TShiftState, int, TPoint)
{
    return false;
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner, QWidget* AWidget) : TControl(AOwner, AWidget) {}

TWinControl::~TWinControl()
{
    // Qt would delete the children's widgets with this one; they are theirs to delete.
    for (TControl* c : std::vector<TControl*>(FControls))
        c->SetParent(nullptr);
}

void TWinControl::SetTabOrder(int Value)
{
    FTabOrder = Value;
    if (Parent())
        Parent()->UpdateTabOrder();
}

void TWinControl::SetTabStop(bool Value)
{
    FTabStop = Value;
    Widget()->setFocusPolicy(Value ? Qt::StrongFocus : Qt::NoFocus);
}

bool TWinControl::Focused() const
{
    return Widget()->hasFocus();
}

bool TWinControl::CanFocus() const
{
    return FTabStop && Visible() && Widget()->isEnabled();
}

void TWinControl::SetFocus()
{
    Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::UpdateTabOrder()
{
    std::vector<TWinControl*> ordered;
    for (TControl* c : FControls)
        if (auto* w = qobject_cast<TWinControl*>(c))
            ordered.push_back(w);
    // stable_sort keeps equal TabOrder values, such as the default -1, in the order the children
    // were added. setTabOrder then chains the children pairwise.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TWinControl* a, const TWinControl* b) { return a->FTabOrder < b->FTabOrder; });
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1]->Widget(), ordered[i]->Widget());
}

void TWinControl::Resize()
{
    // Anchored children keep their distance to each anchored edge.
    const int w = ClientWidth();
    const int h = ClientHeight();
    // FAnchorWidth is -1 until the first Resize, which only records the client size.
    if (FAnchorWidth >= 0) {
        const int dw = w - FAnchorWidth;
        const int dh = h - FAnchorHeight;
        for (TControl* c : FControls) {
            // Aligned children are skipped because AlignControls places them.
            if (c->FAlign != alNone || (dw == 0 && dh == 0))
                continue;
            int left = c->FLeft, top = c->FTop, width = c->FWidth, height = c->FHeight;
            if (c->FAnchors & akRight) {
                // For example, when the parent grows from 200 to 260 wide, a child at Left 10 and
                // Width 50 anchored left and right becomes 110 wide; one anchored right only moves
                // to Left 70.
                if (c->FAnchors & akLeft)
                    width += dw;
                else
                    left += dw;
            }
            if (c->FAnchors & akBottom) {
                if (c->FAnchors & akTop)
                    height += dh;
                else
                    top += dh;
            }
            c->SetBounds(left, top, width, height);
        }
    }
    FAnchorWidth = w;
    FAnchorHeight = h;
    AlignControls();
}

void TWinControl::AlignControls()
{
    TRect free = ClientRect();
    // Each aligned child takes a strip of the free rectangle, which shrinks. In a 400×300 client,
    // an alTop child of height 30 gets (0,0,400,30), an alLeft child of width 100 gets
    // (0,30,100,300), and alClient gets (100,30,400,300).
    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : FControls) {
            // Hidden children take no space.
            if (c->FAlign != align || !c->FVisible)
                continue;
            TRect r;
            switch (align) {
            case alTop:
                r = Rect(free.Left, free.Top, free.Right, free.Top + c->FHeight);
                free.Top = r.Bottom;
                break;
            case alBottom:
                r = Rect(free.Left, free.Bottom - c->FHeight, free.Right, free.Bottom);
                free.Bottom = r.Top;
                break;
            case alLeft:
                r = Rect(free.Left, free.Top, free.Left + c->FWidth, free.Bottom);
                free.Left = r.Right;
                break;
            case alRight:
                r = Rect(free.Right - c->FWidth, free.Top, free.Right, free.Bottom);
                free.Right = r.Left;
                break;
            default: r = free; break;
            }
            // The fields are set directly, not through SetBounds, because SetBounds on an aligned
            // child would call AlignControls again.
            if (r.Left != c->FLeft || r.Top != c->FTop || r.Width() != c->FWidth || r.Height() != c->FHeight) {
                const bool resized = r.Width() != c->FWidth || r.Height() != c->FHeight;
                c->FLeft = r.Left;
                c->FTop = r.Top;
                c->FWidth = std::max(0, r.Width());
                c->FHeight = std::max(0, r.Height());
                c->UpdateWidgetGeometry();
                if (resized)
                    c->Resize();
            }
        }
    }
}

// ---------------------------------------------------------------- TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner, new TControlWidget)
{
    auto* w = static_cast<TControlWidget*>(Widget());
    w->Control = this;
    // Setting Painted gives the widget a back buffer and makes it paint through this control.
    w->Painted = this;
    // Qt does not erase the background first, since every paint covers its whole region.
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    FCanvas.SetBuffer(&w->Buffer);
    // The widget's own palette: one set on it or its parents, a style
    // sheet's, or the application's.
    FCanvas.SetPalette(&w->palette());
    // Drawing outside a paint first brings the affected buffer area up to date, and then shows it
    // at once.
    FCanvas.OnDrawingOutsidePaint = [w](const TRect& R) { w->UpdateBuffer(ToQRect(R)); };
    FCanvas.OnDrawnOutsidePaint = [w](const TRect& R) { w->repaint(ToQRect(R)); };
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::Invalidate()
{
    static_cast<TControlWidget*>(Widget())->Invalidate(Widget()->rect());
}

void TCustomControl::InvalidateRect(const TRect& R)
{
    static_cast<TControlWidget*>(Widget())->Invalidate(ToQRect(R));
}

void TCustomControl::ScrollRect(const TRect& R, int DY)
{
    static_cast<TControlWidget*>(Widget())->Scroll(ToQRect(R), DY);
}

const QImage& TCustomControl::Buffer() const
{
    auto* w = static_cast<TControlWidget*>(Widget());
    // The window-only pixels are copied in first, so the image matches what is on screen.
    w->CopyFromWindow();
    return w->Buffer;
}

void TCustomControl::Paint()
{
    // The base paint fills the client area with Color.
    FCanvas.Brush.Color = Color();
    FCanvas.FillRect(ClientRect());
}

} // namespace Vcl
