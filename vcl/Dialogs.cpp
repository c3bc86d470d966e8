/*
 * Shows modal message boxes through MessageBox. Each box is captioned with the application's
 * title, or with the name of the dialog type.
 */
#include "Dialogs.h"

#include "Forms.h"
#include "Windows.h"

#include <algorithm>
#include <iterator>

namespace Vcl {

void ShowMessage(const std::string& Text)
{
    MessageBox(Text, Application->Title(), MB_OK);
}

int MessageDlg(const std::string& Text, TMsgDlgType Type, int Buttons)
{
    // Indexed by TMsgDlgType, so the order must match the enum. mtCustom (4) gets an empty
    // caption, which the title replaces below, and icon 0.
    static const char* const captions[] = {"Warning", "Error", "Information", "Confirm", ""};
    static constexpr UINT icons[] = {MB_ICONWARNING, MB_ICONERROR, MB_ICONINFORMATION, MB_ICONQUESTION, 0};
    struct ButtonSet {
        int Buttons;
        UINT Style;
    };
    static constexpr ButtonSet sets[] = {{mbOK, MB_OK},
                                         {mbOK | mbCancel, MB_OKCANCEL},
                                         {mbYes | mbNo, MB_YESNO},
                                         {mbYes | mbNo | mbCancel, MB_YESNOCANCEL}};
    // Buttons must equal a set exactly. For example, mbYes | mbNo (0xC) matches MB_YESNO, but
    // mbYes alone matches nothing and throws.
    const auto set = std::find_if(std::begin(sets), std::end(sets), [&](ButtonSet S) { return S.Buttons == Buttons; });
    if (set == std::end(sets))
        throw EInvalidOperation("MessageDlg: the buttons " + std::to_string(Buttons) +
                                " are not one of OK, OK and Cancel, Yes and No, or Yes, No and Cancel");
    // The result is MessageBox's own.
    return MessageBox(Text, Type == mtCustom ? Application->Title() : captions[Type], set->Style | icons[Type]);
}

} // namespace Vcl
