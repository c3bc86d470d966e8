/*
 * Implements the panel's painting. It fills the client area with its colour, draws an inner edge
 * only for a raised or lowered bevel, and then centres the caption over that.
 */
#include "ExtCtrls.h"

#include "Windows.h"

namespace Vcl {

VCL_REGISTER_CLASS(TPanel);

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetColor(clBtnFace);
    SetTabStop(false);
}

TPanel::~TPanel()
{
    MarkDestroying();
}

void TPanel::SetBevelOuter(TBevelCut Value)
{
    FBevelOuter = Value;
    // Repaints so that the new bevel shows.
    Invalidate();
}

void TPanel::Paint()
{
    TCanvas& c = *Canvas();
    TRect r = ClientRect();
    c.Brush.Color = Color();
    c.FillRect(r);
    if (FBevelOuter == bvRaised || FBevelOuter == bvLowered)
        DrawEdge(c.Handle(), &r, FBevelOuter == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENINNER, BF_RECT);
    if (!Caption().empty()) {
        c.Font.Assign(*Font());
        // A clear brush keeps the fill behind the text. The solid brush is restored for later
        // painting.
        c.Brush.Style = bsClear;
        // For example, a 100-wide client with a 40-wide caption starts the text at x 30.
        c.TextOut((r.Width() - c.TextWidth(Caption())) / 2, (r.Height() - c.TextHeight(Caption())) / 2, Caption());
        c.Brush.Style = bsSolid;
    }
}

} // namespace Vcl
