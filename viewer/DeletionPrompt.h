// The viewer's question before it deletes rows.
#pragma once

#include <QString>

class QWidget;

namespace Ticksheet {

// Asks whether to delete the Ticked ticked rows (the current row when
// none is ticked) from Table, naming both: "Delete 3 ticked rows from
// stock?". Cancel is the default button, and Escape's. True for Delete.
bool ConfirmDeletion(QWidget* Parent, int Ticked, const QString& Table);

} // namespace Ticksheet
