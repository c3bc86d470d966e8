/*
 * Asks before a deletion in a warning box whose Ok button reads Delete. Cancel is both its default
 * and its Escape button, so Enter or Escape alone never deletes.
 */
#include "DeletionPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace Ticksheet {

bool ConfirmDeletion(QWidget* Parent, int Ticked, const QString& Table)
{
    // Zero ticked rows means the current row; one ticked row gets the singular wording.
    const QString rows = Ticked == 0   ? QString("the current row")
                         : Ticked == 1 ? QString("1 ticked row")
                                       : QString("%1 ticked rows").arg(Ticked);
    QMessageBox ask(QMessageBox::Warning, "Ticksheet View", "Delete " + rows + " from " + Table + "?",
                    QMessageBox::Ok | QMessageBox::Cancel, Parent);
    ask.button(QMessageBox::Ok)->setText("&Delete");
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.setEscapeButton(QMessageBox::Cancel);
    return ask.exec() == QMessageBox::Ok;
}

} // namespace Ticksheet
