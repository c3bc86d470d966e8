// The panel: a container with an optional bevel and caption.
#pragma once

#include "Controls.h"

namespace Vcl {

class TPanel : public TCustomControl {
    Q_OBJECT
    Q_PROPERTY(TBevelCut BevelOuter READ BevelOuter WRITE SetBevelOuter)

public:
    // Paint draws an edge only for bvLowered and bvRaised; bvNone and bvSpace draw none.
    enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
    Q_ENUM(TBevelCut)

    Q_INVOKABLE explicit TPanel(TComponent* AOwner);
    ~TPanel() override;

    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut Value);

protected:
    void Paint() override;
    // The caption is painted in Paint, so a change needs a repaint.
    void CaptionChanged() override { Invalidate(); }

private:
    // A new panel draws a raised bevel until this is set.
    TBevelCut FBevelOuter = bvRaised;
};
using enum TPanel::TBevelCut;

} // namespace Vcl
