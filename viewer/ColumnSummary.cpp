/*
 * Builds a column's summary by walking every row the grid shows and grouping rows by the text the
 * grid displays for them, then renders it as text or in a dialog. SummarizeColumn reads each row's
 * cell text from the grid, then points the data link's active record at that row to test for Null
 * and feed the numeric figures. SummaryText formats the counts, figures and leading values of a
 * summary, and ShowColumnSummary puts that text in a dialog that deletes itself when closed.
 */
#include "ColumnSummary.h"

#include "FieldStatistics.h"
#include "Ticksheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace Ticksheet {

using namespace Vcl;

TColumnSummary SummarizeColumn(const TTicksheet& Grid, int Column)
{
    // An out-of-range Column is treated like a column without a field, so both cases raise the
    // same error.
    TField* field = Column >= 0 && Column < Grid.ColumnCount() ? Grid.ColumnField(Column) : nullptr;
    if (!field)
        throw EDatabaseError("There is no column to summarise: open a table and go to one of its columns");
    TColumnSummary summary;
    summary.Column = field->FieldName();
    summary.Numeric = TFieldStatistics::IsNumeric(field->DataType());
    summary.Rows = Grid.AccessibleRecordCount();
    std::optional<TFieldStatistics> figures;
    // Only numeric columns get figures; for the rest Sum, Mean, Min and Max stay empty.
    if (summary.Numeric)
        figures.emplace(*field);
    // Keyed by the shown text, so different values that display the same text fall into one entry.
    std::unordered_map<std::string, std::size_t> known; // a present value's place in Values
    // Every Null row shares one entry, made at the first Null row; -1 means none has been seen
    // yet.
    int nullAt = -1;
    TDataLink& link = *Grid.DataLink();
    for (int r = 0; r < summary.Rows; ++r) {
        std::string text = Grid.CellText(r, Column);
        bool null;
        {
            const TActiveRecordGuard guard(link);
            // SetActiveRecord takes an offset from the link's first buffered record, hence r minus
            // FirstRecord().
            link.SetActiveRecord(r - link.FirstRecord());
            null = field->IsNull();
            if (figures)
                figures->Add();
        }
        std::size_t at;
        if (null) {
            if (nullAt < 0) {
                nullAt = int(summary.Values.size());
                summary.Values.push_back({std::move(text), true, {}});
            }
            at = std::size_t(nullAt);
            ++summary.Nulls;
        } else if (const auto [place, added] = known.try_emplace(std::move(text), summary.Values.size()); added) {
            at = summary.Values.size();
            summary.Values.push_back({place->first, false, {}});
        } else {
            at = place->second;
        }
        summary.Values[at].Records.push_back(r);
    }
    // Counts map keys only, so the Null entry is never included.
    summary.Distinct = int(known.size());
    // Stable, so entries of equal count keep first-shown order: rows A, B, A, Null give A (2),
    // then B (1) before Null (1), since B appears first.
    std::stable_sort(summary.Values.begin(), summary.Values.end(),
                     [](const TValueRows& A, const TValueRows& B) { return A.Records.size() > B.Records.size(); });
    // With no present number the figures stay empty, and SummaryText leaves out their line.
    if (figures && figures->Count() > 0) {
        summary.Sum = figures->Sum();
        summary.Mean = figures->Mean();
        summary.Min = figures->Min();
        summary.Max = figures->Max();
    }
    return summary;
}

namespace {
QString Share(std::size_t Part, int Whole)
{
    // The max keeps an empty grid from dividing by zero; 3 of 8 rows gives "37.5 %".
    return QString::number(100.0 * double(Part) / double(std::max(1, Whole)), 'f', 1) + " %";
}
} // namespace

QString SummaryText(const TColumnSummary& Summary, int MostFrequent)
{
    QStringList lines;
    lines << QString("%1 over %2 rows shown").arg(QString::fromStdString(Summary.Column)).arg(Summary.Rows);
    lines << QString("values: %1, distinct: %2, null: %3")
                 .arg(Summary.Rows - Summary.Nulls)
                 .arg(Summary.Distinct)
                 .arg(Summary.Nulls);
    if (!Summary.Sum.empty())
        lines << QString("sum %1, mean %2, min %3, max %4")
                     .arg(QString::fromStdString(Summary.Sum), QString::fromStdString(Summary.Mean),
                          QString::fromStdString(Summary.Min), QString::fromStdString(Summary.Max));
    QStringList frequent;
    // Values is already sorted, so taking the first non-Null entries up to MostFrequent yields the
    // most frequent ones.
    for (const TValueRows& v : Summary.Values)
        if (!v.Null && frequent.size() < MostFrequent)
            frequent << QString("%1: %2 (%3)")
                            .arg(QString::fromStdString(v.Text))
                            .arg(v.Records.size())
                            .arg(Share(v.Records.size(), Summary.Rows));
    if (!frequent.isEmpty())
        lines << "most frequent:" << frequent;
    return lines.join('\n');
}

void ShowColumnSummary(QWidget* Parent, const TColumnSummary& Summary)
{
    auto* box = new QDialog(Parent);
    box->setObjectName("columnSummary");
    // The dialog owns itself and is freed on close; the summary is turned into text here, so
    // Summary need not outlive the call.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle("Summary of " + QString::fromStdString(Summary.Column));
    auto* layout = new QVBoxLayout(box);
    auto* text = new QLabel(SummaryText(Summary));
    text->setObjectName("summaryText");
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFocusPolicy(Qt::StrongFocus); // a screen reader reads it from the keyboard
    text->setAccessibleName(box->windowTitle());
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so it and Escape both close the dialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    layout->addWidget(buttons);
    box->open();
    text->setFocus();
}

} // namespace Ticksheet
