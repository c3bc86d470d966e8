// A column's values with their counts, in a check-box grid of their own:
// ticking a value ticks every row of the table that holds it, unticking it
// unticks them.
#pragma once

#include "ColumnSummary.h"

#include <QDialog>

#include <vector>

class QStandardItemModel;

namespace Ticksheet {

class CheckGrid;

class FrequencyTable : public QDialog {
    Q_OBJECT

public:
    // The values of Grid's data column Column over the rows shown, the most
    // frequent first; a value is shown ticked when all its rows are. Raises
    // as SummarizeColumn does.
    FrequencyTable(TTicksheet& Grid, int Column, QWidget* Parent = nullptr);
    ~FrequencyTable() override;

    // The grid of values: Value, Count and the share of the rows shown (%).
    CheckGrid* values() const { return FValues; }

private:
    // Ticks and unticks the table's rows of the values whose ticks changed.
    void follow();

    TTicksheet& FGrid;
    TColumnSummary FSummary;
    std::unique_ptr<QStandardItemModel> FModel;
    CheckGrid* FValues;
    std::vector<bool> FTicked; // each value's tick as last followed
};

} // namespace Ticksheet
