// What the data grid tells assistive technology when it changes. Library
// use only; each call costs a test and nothing more while no assistive
// technology is active.
#pragma once

namespace Vcl {

class TCustomDBGrid;

namespace DBGridsAccessible {
// The current cell moved.
void CurrentCellChanged(TCustomDBGrid& Grid);
// The grid got the keyboard focus.
void FocusEntered(TCustomDBGrid& Grid);
// One record's tick changed, and with it the header box.
void RowTicked(TCustomDBGrid& Grid, int Record);
// The selection changed as a whole (select-all, clear).
void SelectionReplaced(TCustomDBGrid& Grid);
// The records were sorted by the data column (SortStep).
void Sorted(TCustomDBGrid& Grid, int Column);
// The filter text changed; Ticked rows were ticked before.
void Filtered(TCustomDBGrid& Grid, int Ticked);
// The records changed (opened, closed, deleted, sorted, filtered).
void RowsReset(TCustomDBGrid& Grid);
} // namespace DBGridsAccessible

} // namespace Vcl
