// The figures of one column over every row shown, without ticking: how many
// values, how many distinct, how many Null, the sum, mean, minimum and
// maximum of numbers, and each value's rows, most frequent first.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace Ticksheet {

class TTicksheet;

// A value of a column as the grid shows it, and the rows that hold it.
struct TValueRows {
    std::string Text;
    bool Null = false;
    std::vector<int> Records; // positions as shown, from 0, ascending
};

struct TColumnSummary {
    std::string Column; // the field's name
    int Rows = 0;       // the rows shown
    int Nulls = 0;
    int Distinct = 0; // values apart from Null
    bool Numeric = false;
    // Of the present values of a numeric column, as the status bar gives
    // them (TFieldStatistics): exact for integers and decimals.
    std::string Sum, Mean, Min, Max;
    // Every value, Null too, the most frequent first; values as frequent
    // in the order their first rows are shown.
    std::vector<TValueRows> Values;
};

// The summary of the grid's data column Column over the rows it shows.
// Raises EDatabaseError when the grid shows no table or has no such column.
TColumnSummary SummarizeColumn(const TTicksheet& Grid, int Column);

// The summary as lines of text: the counts, the figures of a numeric
// column, then up to MostFrequent of its most frequent values with their
// counts and shares ("Apple: 3 (37.5 %)").
QString SummaryText(const TColumnSummary& Summary, int MostFrequent = 5);

// Shows the summary in a box of its own, closed by Close or Escape.
void ShowColumnSummary(QWidget* Parent, const TColumnSummary& Summary);

} // namespace Ticksheet
