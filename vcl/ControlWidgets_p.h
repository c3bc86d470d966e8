// The Qt widgets under the controls. Library use only.
#pragma once

#include "Controls.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

class QHelpEvent;
class QMouseEvent;
class QKeyEvent;

namespace Vcl {

// Passes Qt's events to a control's virtual operations.
struct TControlEvents {
    static void MousePress(TControl& C, QMouseEvent* E, bool Double);
    static void MouseRelease(TControl& C, QMouseEvent* E);
    static void MouseMove(TControl& C, QMouseEvent* E);
    // False when the key has no virtual key code.
    static bool KeyPress(TControl& C, QKeyEvent* E);
    static void Resized(TControl& C);
    // Paints C; an exception from its Paint is reported after the paint.
    static void Paint(TCustomControl& C, QPainter& P);
    static void FocusChanged(TControl& C, bool Entered);
    // Shows C's hint for the point of E as a tooltip of W, or hides the tooltip.
    static void ShowHint(TControl& C, QHelpEvent* E, QWidget* W);
    // A widget is being destroyed by someone other than its control: by
    // the Qt parent it was put into. The control goes with it.
    static void WidgetDestroyed(TControl& C);
    // 1 for Ctrl+Tab, -1 for Ctrl+Shift+Tab, which move the focus to the
    // next or previous control whatever the control does with Tab; else 0.
    static int CtrlTabDirection(const QEvent* E);
};

// The widget of windowed controls that Qt has no widget for: a form's
// client area or a panel. It passes input on and keeps the back buffer.
class TControlWidget : public QWidget {
    Q_OBJECT

public:
    explicit TControlWidget(QWidget* Parent = nullptr) : QWidget(Parent) {}
    ~TControlWidget() override;

    TControl* Control = nullptr;
    // Set for custom-drawn controls: paints through the back buffer.
    TCustomControl* Painted = nullptr;
    QImage Buffer;
    QRegion Dirty;
    // Painted on the window directly, not in the buffer, since.
    QRegion Stale;

    void Invalidate(const QRect& R);
    // Moves the pixels of R DY down (up when negative) and marks what that
    // uncovers for painting.
    void Scroll(const QRect& R, int DY);
    // The buffer at the widget's size and scale; resizing marks it all dirty.
    void EnsureBuffer();
    // The buffer as the window shows it in Within, where nothing is to be
    // painted again: painted there again.
    void UpdateBuffer(const QRegion& Within);
    // The buffer as last painted: the window's pixels where they were
    // painted directly (for tests).
    void CopyFromWindow();
    // The window's pixels, when the toolkit paints them in an image.
    QImage* WindowImage() const;

protected:
    bool event(QEvent* E) override;
    void mousePressEvent(QMouseEvent* E) override;
    void mouseDoubleClickEvent(QMouseEvent* E) override;
    void mouseReleaseEvent(QMouseEvent* E) override;
    void mouseMoveEvent(QMouseEvent* E) override;
    void keyPressEvent(QKeyEvent* E) override;
    void focusInEvent(QFocusEvent* E) override;
    void focusOutEvent(QFocusEvent* E) override;
    void wheelEvent(QWheelEvent* E) override;
    void resizeEvent(QResizeEvent* E) override;
    void paintEvent(QPaintEvent* E) override;
};

} // namespace Vcl
