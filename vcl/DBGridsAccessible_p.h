// What the data grid tells assistive technology when it changes. Library
// use only; each call costs a test and nothing more while no assistive
// technology is active.
#pragma once

namespace Vcl {

class TCustomDBGrid;

namespace DBGridsAccessible {
// The current cell moved.
void CurrentCellChanged(TCustomDBGrid& Grid);
// One record's tick changed, and with it the header box.
void RowTicked(TCustomDBGrid& Grid, int Record);
// The selection changed as a whole (select-all, clear).
void SelectionReplaced(TCustomDBGrid& Grid);
// The records changed (opened, closed, deleted).
void RowsReset(TCustomDBGrid& Grid);
} // namespace DBGridsAccessible

} // namespace Vcl
