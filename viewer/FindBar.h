// The bar below the table that finds text in its cells: the next or the
// previous cell, in reading order from the current one, whose text
// contains what is sought, whatever its case and accents. The cursor goes
// there; the ticks stay.
#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;

namespace Ticksheet {

class CheckGrid;
class TTicksheet;

// A cell of the grid: a record as shown and a data column, both from 0.
struct TFoundCell {
    int Record = -1; // -1: nothing found
    int Column = -1;
    bool Wrapped = false; // found past the end (Backward: the start) again from the other end
};

// The first cell after the current one (Backward: before it), row by row
// and in each row by the columns in display order, whose text contains
// Sought as the filter finds it (TCustomDBGrid::FindText); from the other
// end again past the last (first) cell, the current cell last. Nothing for
// an empty Sought.
TFoundCell FindCell(const TTicksheet& Grid, const std::string& Sought, bool Backward);

class FindBar : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(CheckGrid* Grid, QWidget* Parent = nullptr);

    // Shows the bar with the keyboard in its field, its text selected.
    void open();
    // Goes to the next (previous) cell with the field's text, and tells in
    // the bar where it went; opens the bar when its field is empty.
    void findNext();
    void findPrevious();
    QLineEdit* field() const { return FField; }
    // "Salary, row 12 of 42", with "wrapped to the top: " (or "bottom")
    // before it, or "Not found".
    QString result() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void find(bool Backward);
    // Hides the bar, the keyboard back in the table.
    void dismiss();

    CheckGrid* FGrid;
    QLineEdit* FField;
    QLabel* FResult;
};

} // namespace Ticksheet
