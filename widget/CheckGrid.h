// The check-box grid as a Qt widget.
#pragma once

#include <QList>
#include <QWidget>

#include <memory>

class QAbstractItemModel;

namespace Vcl {
class TDataSet;
}

namespace Ticksheet {

class TTicksheet;

/// \brief A table whose rows carry check boxes, for Qt programs.
///
/// CheckGrid shows an item model (setModel()) or a dataset of the platform
/// (setDataSet()) one row per record, with a check box in front of every
/// row and a box in the top-left corner that ticks every row or, when two
/// or more are ticked, keeps only the current one. A press on a row's box,
/// Space and Ctrl+A tick rows; Ctrl+press on a cell adds or removes its
/// row; a plain press, an arrow key, Escape and the other cursor keys
/// untick all before they move (only Escape does with keepChecksOnMove()),
/// and Shift with Up or Down ticks a range.
/// The ticks belong to records, not to positions: they stay on their rows
/// when the model inserts, removes, moves or sorts rows, and are cleared
/// when it resets.
///
/// Rows are numbered from 0 as the model's rows are, also while the grid
/// shows them sorted or filtered (sortByColumn(), setFilterText()), which
/// leaves the model as it is. Reading and ticking rows from code never
/// moves the current row.
///
/// \code
/// auto* grid = new Ticksheet::CheckGrid(parent);
/// grid->setModel(model);
/// connect(grid, &Ticksheet::CheckGrid::checkedRowsChanged, [=] {
///     status->setText(tr("%n ticked", nullptr, grid->checkedCount()));
/// });
/// \endcode
///
/// The grid's colours are those of its palette (a style sheet's too), and
/// its columns are fitted to its font again when the font changes.
class CheckGrid : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentRow READ currentRow WRITE setCurrentRow NOTIFY currentRowChanged)
    Q_PROPERTY(int checkedCount READ checkedCount NOTIFY checkedRowsChanged)
    Q_PROPERTY(bool sortingEnabled READ isSortingEnabled WRITE setSortingEnabled)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText)
    Q_PROPERTY(bool keepChecksOnMove READ keepChecksOnMove WRITE setKeepChecksOnMove)

public:
    /// An empty grid, a child of \a parent; multi-selection and the check-box
    /// gestures are on.
    explicit CheckGrid(QWidget* parent = nullptr);
    /// Leaves the model or dataset shown as it is.
    ~CheckGrid() override;

    /// Shows the rows of \a model (null for none) in place of any model or
    /// dataset shown before. The grid does not take ownership; it shows
    /// nothing once the model is destroyed.
    void setModel(QAbstractItemModel* model);
    /// The model shown, or null when none is (also when a dataset is).
    QAbstractItemModel* model() const;
    /// Shows the records of \a dataSet (null for none), which stays its
    /// owner's, in place of any model or dataset shown before.
    void setDataSet(Vcl::TDataSet* dataSet);
    /// The dataset shown: the one set, or the one over the model; null for none.
    Vcl::TDataSet* dataSet() const;

    /// The ticked rows in display order.
    QList<int> checkedRows() const;
    /// How many rows are ticked.
    int checkedCount() const;
    /// Whether \a row is ticked; false for a row that does not exist.
    bool isRowChecked(int row) const;
    /// Ticks or unticks \a row without moving the current row or
    /// scrolling. Throws Vcl::EDatabaseError for a row that does not exist.
    void setRowChecked(int row, bool checked);
    /// Ticks every row, as the header box does; the first row becomes current.
    void checkAll();
    /// Unticks every row.
    void clearChecks();

    /// Whether the ticks stay when the cursor moves: a plain press on a
    /// cell, the arrow, page and Home/End keys and Tab only move it, and the
    /// ticks change only by the boxes, Space, Shift with Up or Down, Ctrl+A,
    /// Ctrl+press and Escape (which unticks all). Off by default: those
    /// gestures untick all before they move, as a multi-selecting grid does.
    bool keepChecksOnMove() const;
    /// Keeps the ticks while the cursor moves (\a keep true), or not.
    void setKeepChecksOnMove(bool keep);

    /// The current row, -1 when there are no rows.
    int currentRow() const;
    /// Makes \a row current, scrolling it into view; the ticks stay.
    /// Throws Vcl::EDatabaseError for a row that does not exist.
    void setCurrentRow(int row);

    /// Whether a click on a column's title sorts by it (ascending, then
    /// descending, then the model's order again); off by default, as in
    /// QTableView. The sort is the grid's own: the model keeps its order,
    /// rows keep their numbers, and checkedRows() follows the display.
    bool isSortingEnabled() const;
    /// Lets a title click sort (\a enable true), or not.
    void setSortingEnabled(bool enable);
    /// Sorts by the model's \a column, stable, text in the collation of the
    /// user's locale, empty values first ascending; -1 shows the model's
    /// order again. The rows are sorted again when the model's rows come,
    /// go or move, and the sort stays through a model reset; a value changed
    /// in place keeps its row's place until then. Throws Vcl::EDatabaseError
    /// for a column that does not exist.
    void sortByColumn(int column, Qt::SortOrder order);

    /// Shows only the rows where some cell's text contains \a text,
    /// regardless of case and accents; an empty text shows every row. Rows
    /// it hides are unticked (told once), so ticks, counts, select-all and
    /// deletion concern only rows shown. The rows are filtered again when
    /// the model's rows come, go or move; a row whose value is changed in
    /// place stays shown or hidden until then.
    void setFilterText(const QString& text);
    /// The text the rows are filtered by; empty when every row shows.
    QString filterText() const;

    /// The platform's grid inside, for its whole interface.
    TTicksheet* ticksheet() const;

    /// Room for a dozen rows of a few columns.
    QSize sizeHint() const override;

Q_SIGNALS:
    /// The ticks changed: once for each gesture, however many rows it
    /// ticked (a select-all is one), once for each change made from code or
    /// by the model (a removal that a proxy passes on in pieces is one), and
    /// once when a model reset or a new model clears them; never when
    /// nothing changed. A handler may destroy the grid, with delete or, as
    /// for any widget, better deleteLater(); what it raises while the model
    /// is being changed goes to the program's handler of event exceptions
    /// (Vcl::SetEventExceptionHandler), as from a gesture.
    void checkedRowsChanged();
    /// The current row moved to \a row (-1 when there are no rows).
    void currentRowChanged(int row);

protected:
    /// Fits the columns and the title row to a new font.
    void changeEvent(QEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Ticksheet
