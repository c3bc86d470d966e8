// Standard controls: the push button.
#pragma once

#include "Controls.h"

namespace Vcl {

class TButton : public TWinControl {
    Q_OBJECT
    Q_PROPERTY(TNotifyEvent OnClick READ OnClick WRITE SetOnClick)

public:
    Q_INVOKABLE explicit TButton(TComponent* AOwner);
    ~TButton() override;

    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(const TNotifyEvent& Value) { FOnClick = Value; }
    // Runs OnClick, as a press and release of the button, Space or Enter do.
    void Click() override;

protected:
    void CaptionChanged() override;

private:
    TNotifyEvent FOnClick;
};

} // namespace Vcl
