/*
 * Implements TButton over a QPushButton subclass that keeps a back pointer to its control, moves
 * focus on the direction CtrlTabDirection reports, draws a dotted focus frame, and clicks on
 * unmodified Return or Enter. The widget's clicked signal runs Click through Guarded, which calls
 * OnClick when one is set.
 */
#include "StdCtrls.h"

#include "ControlWidgets_p.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace Vcl {

VCL_REGISTER_CLASS(TButton);

namespace {
// Space clicks a focused QPushButton already; Enter does too here.
class TButtonWidget : public QPushButton {
public:
    TButton* Control = nullptr;
    ~TButtonWidget() override
    {
        // Control stays null until the TButton constructor sets it, so only a bound widget
        // notifies its control.
        if (Control)
            TControlEvents::WidgetDestroyed(*Control);
    }

protected:
    bool event(QEvent* E) override
    {
        // A positive direction moves focus forward, a negative one back; the event is consumed.
        if (const int direction = TControlEvents::CtrlTabDirection(E)) {
            focusNextPrevChild(direction > 0);
            return true;
        }
        return QPushButton::event(E);
    }

    // The focused button shows a dotted frame inside its edge, as the
    // platform's buttons do; the desktop style may draw none.
    void paintEvent(QPaintEvent* E) override
    {
        QPushButton::paintEvent(E);
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
        // With a one-pixel pen the outline reaches one pixel past the rectangle's right and
        // bottom, so -4 there keeps the frame 3 pixels in on every side.
        p.drawRect(rect().adjusted(3, 3, -4, -4));
    }

    void keyPressEvent(QKeyEvent* E) override
    {
        if ((E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) && E->modifiers() == Qt::NoModifier)
            animateClick();
        else
            QPushButton::keyPressEvent(E);
    }
};
} // namespace

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, new TButtonWidget)
{
    auto* w = static_cast<TButtonWidget*>(Widget());
    w->Control = this;
    w->setFocusPolicy(Qt::StrongFocus);
    // The widget is the connection's context, so the connection ends with the widget.
    QObject::connect(w, &QPushButton::clicked, w, [this] { Guarded([this] { Click(); }); });
}

TButton::~TButton()
{
    MarkDestroying();
}

void TButton::Click()
{
    if (FOnClick)
        FOnClick(this);
}

void TButton::CaptionChanged()
{
    // fromStdString reads the caption as UTF-8.
    static_cast<QPushButton*>(Widget())->setText(QString::fromStdString(Caption()));
}

} // namespace Vcl
