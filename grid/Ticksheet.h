// The check-box grid: a data grid whose indicator column shows a check box
// per row, ticked while the row is in the selection, and a header box in
// the top-left cell that summarises the selection and toggles select-all.
//
// Painting is DrawCell's; the gestures are MouseDown (a left press on a
// row's box toggles that row alone), MouseUp (a release over the header box
// runs ToggleAll) and KeyDown (Space toggles the current row, Ctrl+A selects
// every row). The header box is repainted at once after every press, key
// and toggle.
#pragma once

#include "DBGrids.h"

namespace Ticksheet {

class TTicksheet : public Vcl::TDBGrid {
    Q_OBJECT
    Q_PROPERTY(bool MultiSelectCheckbox READ MultiSelectCheckbox WRITE SetMultiSelectCheckbox STORED false)
    Q_PROPERTY(Vcl::TNotifyEvent OnSelectionChange READ OnSelectionChange WRITE SetOnSelectionChange)

public:
    Q_INVOKABLE explicit TTicksheet(Vcl::TComponent* AOwner);

    // Turns the header box and the check-box gestures on or off; row boxes
    // are drawn either way.
    bool MultiSelectCheckbox() const { return FMultiSelectCheckbox; }
    // Stores Value and repaints the whole grid, also when Value is unchanged.
    void SetMultiSelectCheckbox(bool Value);

    // Whether the blank row of an empty dataset has a box, as the
    // platform's grid draws it (the default); it is no record to tick.
    bool EmptyRowBox() const { return FEmptyRowBox; }
    void SetEmptyRowBox(bool Value);

    // Raised once after the selection list changed, however it changed: once
    // for all the changes one mouse press, release or key makes (so once for
    // a select-all), at once for a change made by code or by the dataset
    // opening or closing; never when nothing changed.
    const Vcl::TNotifyEvent& OnSelectionChange() const { return FOnSelectionChange; }
    void SetOnSelectionChange(const Vcl::TNotifyEvent& Value) { FOnSelectionChange = Value; }
    void SelectionChanged(int Record) override;
    // Whether a gesture (a press, release or key, or a change asked for by
    // code or assistive technology) is being handled.
    bool InGesture() const { return FGestureDepth > 0; }

    // Ticks every record, as the header box does when fewer than two are
    // ticked: the cursor ends on the first record; told once. Raises on a
    // closed dataset.
    void SelectAllRecords();
    // Ticks or unticks the record at Record (from 0) without moving the
    // cursor or scrolling; repaints its row and the header box where they
    // are shown. Raises on a closed dataset or for a position with no record.
    void SetRecordSelected(int Record, bool Value);
    // SetRecordSelected for many records at once, told once; the grid is
    // repainted once at the end.
    void SetRecordsSelected(const std::vector<int>& Records, bool Value);

    // For assistive technology: the row boxes and the header box, toggled
    // as a left press on a row's box and a release over the header box do.
    bool IndicatorChecksRows() const override { return IndicatorOffset() == 1; }
    void ToggleRecord(int Record) override;
    int HeaderCheckState() const override { return FMultiSelectCheckbox ? TitleCheckState() : -1; }
    void ToggleHeader() override;

protected:
    void DrawCell(int ACol, int ARow, const Vcl::TRect& ARect, Vcl::TGridDrawState AState) override;
    // The base sizing first; then the check-box column is 24 pixels wide.
    void SetColumnAttributes() override;
    void MouseDown(Vcl::TMouseButton Button, Vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(Vcl::TMouseButton Button, Vcl::TShiftState Shift, int X, int Y) override;
    void KeyDown(Vcl::Word& Key, Vcl::TShiftState Shift) override;
    // With dgCellHints the boxes tell what a press on them does, the header
    // box how many rows are ticked; the other cells as the base grid's.
    std::string HintAt(int X, int Y, Vcl::TRect& Area) override;
    // Called when the outermost gesture ends, after OnSelectionChange, also
    // when it raised; the cursor and the selection are as it left them.
    virtual void GestureEnded() {}

private:
    enum TCheckBoxState { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

    void DrawCheckBox(const Vcl::TRect& R, TCheckBoxState State);
    // Draws the header box from the counts of this moment, over the box
    // drawn before, straight onto the canvas when outside a paint cycle.
    void DrawTitleCheckbox();
    TCheckBoxState TitleCheckState() const;
    // Box presses, Space and header toggles only act under these.
    bool CheckboxGesturesEnabled() const;
    // Two or more selected: only the current row stays; else SelectAll.
    void ToggleAll();
    void SelectAll();
    // The dataset shown; raises when there is none or it is closed.
    Vcl::TDataSet& OpenDataSet() const;
    // Runs one gesture, raising OnSelectionChange once at its end when the
    // selection changed during it.
    template <class F> void Gesture(F&& Handle);

    bool FMultiSelectCheckbox = true;
    bool FEmptyRowBox = true;
    Vcl::TNotifyEvent FOnSelectionChange;
    int FGestureDepth = 0;          // gestures being handled
    bool FChangedInGesture = false; // the selection changed during them
};

// Bears the platform grid's name, so a form unit that uses this unit's
// TDBGrid gets a check-box grid for every TDBGrid of its description.
class TDBGrid : public TTicksheet {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TDBGrid(Vcl::TComponent* AOwner) : TTicksheet(AOwner) {}
};

} // namespace Ticksheet
