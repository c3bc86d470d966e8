// Message boxes captioned for the application.
#pragma once

#include <string>

namespace Vcl {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button sets and results.
constexpr int mbOK = 0x1, mbCancel = 0x2, mbYes = 0x4, mbNo = 0x8;
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

// A modal box with Text, one "OK" button and no icon, captioned with the
// application's title and centred on the screen.
void ShowMessage(const std::string& Text);

// A modal box with the buttons of Buttons (OK, OK and Cancel, Yes and No,
// or Yes, No and Cancel), captioned after Type ("Confirm" for
// mtConfirmation); returns the button's result.
int MessageDlg(const std::string& Text, TMsgDlgType Type, int Buttons);

} // namespace Vcl
