// The check-box grid: a data grid whose indicator column shows a check box
// per row, ticked while the row is in the selection, and a header box in
// the top-left cell that summarises the selection and toggles select-all.
//
// Painting is DrawCell's; the gestures are MouseDown (a left press on a
// row's box toggles that row alone), MouseUp (a release over the header box
// runs ToggleAll) and KeyDown (Space toggles the current row). The header
// box is repainted at once after every press, key and toggle.
#pragma once

#include "DBGrids.h"

namespace Ticksheet {

class TTicksheet : public ::TDBGrid {
    Q_OBJECT
    Q_PROPERTY(bool MultiSelectCheckbox READ MultiSelectCheckbox WRITE SetMultiSelectCheckbox STORED false)

public:
    Q_INVOKABLE explicit TTicksheet(TComponent* AOwner);

    // Turns the header box and the check-box gestures on or off; row boxes
    // are drawn either way.
    bool MultiSelectCheckbox() const { return FMultiSelectCheckbox; }
    // Stores Value and repaints the whole grid, also when Value is unchanged.
    void SetMultiSelectCheckbox(bool Value);

protected:
    void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
    // The base sizing first; then the check-box column is 24 pixels wide.
    void SetColumnAttributes() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(WORD& Key, TShiftState Shift) override;

private:
    enum TCheckBoxState { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

    void DrawCheckBox(const TRect& R, TCheckBoxState State);
    // Draws the header box from the counts of this moment, over the box
    // drawn before, straight onto the canvas when outside a paint cycle.
    void DrawTitleCheckbox();
    TCheckBoxState TitleCheckState();
    // Box presses, Space and header toggles only act under these.
    bool CheckboxGesturesEnabled() const;
    // Two or more selected: only the current row stays; else SelectAll.
    void ToggleAll();
    void SelectAll();

    bool FMultiSelectCheckbox = true;
};

// Bears the platform grid's name, so a form unit that uses this unit's
// TDBGrid gets a check-box grid for every TDBGrid of its description.
class TDBGrid : public TTicksheet {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TDBGrid(TComponent* AOwner) : TTicksheet(AOwner) {}
};

} // namespace Ticksheet
