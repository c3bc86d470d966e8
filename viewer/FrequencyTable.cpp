/*
 * The constructor summarizes the column into values with their records and fills a three-column
 * model with value, count and rounded share. It then ticks each value whose records are all ticked
 * in the grid. FTicked holds those ticks. When the values' grid reports changed checks, follow()
 * compares against FTicked and ticks or unticks the records of the changed values in the table, in
 * one call for each direction.
 */
#include "FrequencyTable.h"

#include "CheckGrid.h"
#include "Ticksheet.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Ticksheet {

using namespace Vcl;

FrequencyTable::FrequencyTable(TTicksheet& Grid, int Column, QWidget* Parent)
    : QDialog(Parent), FGrid(Grid), FSummary(SummarizeColumn(Grid, Column)),
      FModel(std::make_unique<QStandardItemModel>(0, 3)), FValues(new CheckGrid)
{
    setObjectName("frequencyTable");
    setWindowTitle("Values of " + QString::fromStdString(FSummary.Column));
    FModel->setHorizontalHeaderLabels({QString::fromStdString(FSummary.Column), "Count", "%"});
    const TBookmarkList& ticked = *Grid.SelectedRows();
    const TDataSet& ds = *Grid.DataLink()->DataSet();
    for (const TValueRows& v : FSummary.Values) {
        const int count = int(v.Records.size());
        auto* share = new QStandardItem;
        // The share is rounded to one decimal: 1 of 3 rows gives round(333.33) / 10 = 33.3.
        share->setData(std::round(1000.0 * double(count) / FSummary.Rows) / 10, Qt::DisplayRole);
        FModel->appendRow({new QStandardItem(QString::fromStdString(v.Text)), new QStandardItem, share});
        // The count goes into the Count column's item as a number, not as text.
        FModel->setData(FModel->index(FModel->rowCount() - 1, 1), count);
        // A value shows ticked only when the bookmark of every one of its records is in the grid's
        // selected list. Find's position output is not used.
        FTicked.push_back(std::all_of(v.Records.begin(), v.Records.end(), [&](int Record) {
            int at;
            return ticked.Find(ds.BookmarkAt(Record), at);
        }));
    }
    FValues->setAccessibleName(windowTitle());
    FValues->setSortingEnabled(true);
    FValues->setKeepChecksOnMove(true);
    FValues->setModel(FModel.get());
    for (std::size_t i = 0; i < FTicked.size(); ++i)
        if (FTicked[i])
            FValues->setRowChecked(int(i), true);
    // Connected only after the first ticks are set, so those ticks are not followed back into the
    // table.
    connect(FValues, &CheckGrid::checkedRowsChanged, this, &FrequencyTable::follow);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FValues, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 360);
    FValues->setFocus();
}

FrequencyTable::~FrequencyTable()
{
    // The table's rows may be gone already: what the values' grid hears of
    // the model going is not passed on.
    disconnect(FValues, nullptr, this, nullptr);
}

void FrequencyTable::follow()
{
    std::vector<int> ticks, unticks;
    for (std::size_t i = 0; i < FTicked.size(); ++i) {
        const bool now = FValues->isRowChecked(int(i));
        if (now == FTicked[i])
            continue;
        // FTicked is brought up to date for each value whose tick changed.
        FTicked[i] = now;
        std::vector<int>& into = now ? ticks : unticks;
        // The records of all changed values are gathered first, so the table is changed by at most
        // two SetRecordsSelected calls.
        into.insert(into.end(), FSummary.Values[i].Records.begin(), FSummary.Values[i].Records.end());
    }
    try {
        if (!unticks.empty())
            FGrid.SetRecordsSelected(unticks, false);
        if (!ticks.empty())
            FGrid.SetRecordsSelected(ticks, true);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

} // namespace Ticksheet
