// The few user32 drawing calls the grid uses, drawn with the canvas.
#pragma once

#include "Graphics.h"
#include "Types.h"

using HDC = TCanvas*;
using UINT = unsigned int;
using BOOL = int;

constexpr UINT DFC_BUTTON = 4;
constexpr UINT DFCS_BUTTONCHECK = 0x0000;
constexpr UINT DFCS_CHECKED = 0x0400;
constexpr UINT DFCS_INACTIVE = 0x0100;

constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;

constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;

// Grows R by dx on the left and right and dy on the top and bottom
// (shrinks for negative values).
BOOL InflateRect(TRect& R, int dx, int dy);

// Draws a classic three-dimensional check box filling R. Only DFC_BUTTON
// with DFCS_BUTTONCHECK, DFCS_CHECKED and DFCS_INACTIVE is drawn.
BOOL DrawFrameControl(HDC DC, TRect* R, UINT Type, UINT State);

// Draws the one-pixel bevel Edge on the Flags sides of R.
BOOL DrawEdge(HDC DC, TRect* R, UINT Edge, UINT Flags);
