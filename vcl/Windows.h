// The few user32 calls the library uses: the drawing of check boxes and
// bevels with the canvas, and the message box.
#pragma once

#include "Graphics.h"
#include "Types.h"

#include <string>

namespace Vcl {

using HDC = TCanvas*;
using UINT = unsigned int;
using BOOL = int;

// Virtual key codes, as KeyDown receives them.
constexpr Word VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
               VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
               VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
               VK_F2 = 0x71;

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

// Message box styles: the buttons, then the icon.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONMASK = 0x00F0;

// The buttons a message box returns.
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

// A modal box with Caption, Text and the buttons and icon of Type, centred
// on the screen; Ctrl+C in it copies its caption, text and buttons.
// Returns the button pressed; closing the box counts as Cancel (or as OK
// when OK is its only button).
int MessageBox(const std::string& Text, const std::string& Caption, UINT Type);

} // namespace Vcl
