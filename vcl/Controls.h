// Controls: position, alignment and anchors, font and colour, input as
// virtual operations, and the custom-drawn control with its canvas.
//
// Every control is a Qt widget underneath. The widget passes Qt's events
// to the virtual operations here, and an exception leaving one goes to the
// application's default handler, never into Qt's event loop.
#pragma once

#include "Graphics.h"

#include <QFlags>

#include <memory>
#include <vector>

class QWidget;
class QImage;

namespace Vcl {

class TWinControl;

// Shift, mouse buttons held, and ssDouble for the second press of a double click.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 0x01;
constexpr TShiftState ssAlt = 0x02;
constexpr TShiftState ssCtrl = 0x04;
constexpr TShiftState ssLeft = 0x08;
constexpr TShiftState ssRight = 0x10;
constexpr TShiftState ssMiddle = 0x20;
constexpr TShiftState ssDouble = 0x40;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TKeyEvent = std::function<void(TObject* Sender, Word& Key, TShiftState Shift)>;

// Hands the exception being handled, one that left an event handler, to
// the default handler that the application object installs (see Forms);
// without one the message goes to standard error.
void HandleEventException();
// Runs Handler, handing what it raises to HandleEventException: for code
// that Qt calls, into which nothing may be thrown.
template <class F> void Guarded(F&& Handler)
{
    try {
        Handler();
    } catch (...) {
        HandleEventException();
    }
}
// Installs Handler in place of the one there, which it gives back so that a
// caller can put it back.
std::function<void(const std::exception&)> SetEventExceptionHandler(std::function<void(const std::exception&)> Handler);

class TControl : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth STORED false)
    Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight STORED false)
    Q_PROPERTY(TAlign Align READ Align WRITE SetAlign)
    Q_PROPERTY(TAnchors Anchors READ Anchors WRITE SetAnchors)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(TFont* Font READ Font)
    Q_PROPERTY(QString Caption READ QCaption WRITE SetQCaption)
    Q_PROPERTY(QString AccessibleName READ QAccessibleName WRITE SetQAccessibleName)

public:
    // In the order alignment places them: top, bottom, left, right, client.
    enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
    Q_ENUM(TAlign)
    enum TAnchorKind { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
    Q_DECLARE_FLAGS(TAnchors, TAnchorKind)
    Q_FLAG(TAnchors)

    ~TControl() override;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // The client area's size; a form's frame is outside it.
    virtual int ClientWidth() const { return FWidth; }
    virtual int ClientHeight() const { return FHeight; }
    void SetClientWidth(int Value) { SetWidth(Value + Width() - ClientWidth()); }
    void SetClientHeight(int Value) { SetHeight(Value + Height() - ClientHeight()); }
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors Value) { FAnchors = Value; }

    TWinControl* Parent() const { return FParent; }
    void SetParent(TWinControl* Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TFont* Font() { return &FFont; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    // What assistive technology calls the control (what a screen reader
    // announces); empty unless a form description or the program sets it.
    std::string AccessibleName() const;
    void SetAccessibleName(const std::string& Value);

    virtual void Invalidate();
    // The Qt widget underneath. A program may put it into a Qt layout or
    // parent; the control is then destroyed with that parent, as Qt's own
    // widgets are (so create it with new), unless its owner destroys it first.
    QWidget* Widget() const { return FWidget; }

    // Input, in client coordinates. Base versions do nothing.
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void DblClick();
    virtual void KeyDown(Word& Key, TShiftState Shift);
    virtual void Click();
    // WheelDelta is 120 a notch, positive away from the user. True when handled.
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
    // What a tooltip shows where the pointer rests at the client point, and
    // the client area it holds for; empty for none. Asked only then, so it
    // costs nothing otherwise. Base: none.
    virtual std::string HintAt(int X, int Y, TRect& Area);

protected:
    // AWidget is the control's widget; the control owns it.
    TControl(TComponent* AOwner, QWidget* AWidget);

    // After the size changed.
    virtual void Resize() {}
    virtual void ColorChanged();
    virtual void FontChanged();
    virtual void CaptionChanged() {}
    // Applies the bounds to the widget; a form adds its frame.
    virtual void UpdateWidgetGeometry();

private:
    friend class TWinControl;
    friend struct TControlEvents;
    QString QCaption() const { return QString::fromStdString(FCaption); }
    void SetQCaption(const QString& Value) { SetCaption(Value.toStdString()); }
    QString QAccessibleName() const;
    void SetQAccessibleName(const QString& Value);

    QWidget* FWidget;
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TAlign FAlign = alNone;
    TAnchors FAnchors = TAnchors(akLeft) | akTop;
    bool FVisible = true;
    TColor FColor = clWindow;
    TFont FFont;
    std::string FCaption;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TControl::TAnchors)
using TAlign = TControl::TAlign;
using TAnchors = TControl::TAnchors;
using enum TControl::TAlign;
using enum TControl::TAnchorKind;

// A control that holds others: aligns them, keeps them anchored, orders
// their focus.
class TWinControl : public TControl {
    Q_OBJECT
    Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)

public:
    ~TWinControl() override;

    int ControlCount() const { return int(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(std::size_t(Index)); }
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool Value);
    bool Focused() const;
    virtual bool CanFocus() const;
    void SetFocus();
    // Places the aligned children in the client area, in alignment order.
    void AlignControls();
    // Whether Tab and Shift+Tab reach KeyDown instead of moving the focus.
    virtual bool WantTabs() const { return false; }

protected:
    // The control got or lost the keyboard focus.
    virtual void DoEnter() {}
    virtual void DoExit() {}

    TWinControl(TComponent* AOwner, QWidget* AWidget);
    void Resize() override;
    // Orders the children's focus by TabOrder, recursively.
    void UpdateTabOrder();

private:
    friend class TControl;
    friend struct TControlEvents;
    std::vector<TControl*> FControls;
    int FTabOrder = -1;
    bool FTabStop = true;
    int FAnchorWidth = -1, FAnchorHeight = -1; // client size the children's anchors refer to
};

// A control that paints itself on a canvas over its own back buffer.
class TCustomControl : public TWinControl {
    Q_OBJECT

public:
    ~TCustomControl() override;
    TCanvas* Canvas() { return &FCanvas; }
    void Invalidate() override;
    void InvalidateRect(const TRect& R);
    // Moves what R shows DY pixels down (up when negative), as the
    // platform's ScrollWindow does: only what that uncovers is painted again.
    void ScrollRect(const TRect& R, int DY);
    // The back buffer as last painted, for tests.
    const QImage& Buffer() const;

protected:
    explicit TCustomControl(TComponent* AOwner);
    // Paints the control on Canvas; the cycle clips to what needs painting.
    virtual void Paint();

private:
    friend struct TControlEvents;
    TCanvas FCanvas;
};

} // namespace Vcl

Q_DECLARE_METATYPE(Vcl::TKeyEvent)
