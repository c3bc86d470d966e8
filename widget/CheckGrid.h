// The check-box grid as a Qt widget.
#pragma once

#include <QAbstractItemView>
#include <QByteArray>
#include <QList>
#include <QModelIndex>
#include <QWidget>

#include <memory>

class QAbstractItemDelegate;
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
/// its columns are fitted to its font again when the font changes. Over a
/// model, a cell is painted with the model's Qt::DisplayRole text and its
/// Qt::TextAlignmentRole, Qt::ForegroundRole, Qt::BackgroundRole,
/// Qt::FontRole and Qt::DecorationRole (an icon, pixmap, image or colour
/// before the text); Qt::ToolTipRole is the cell's tooltip. A ticked row
/// shows the selection's colours in place of the foreground and background.
///
/// No call raises: a bad argument (a row or column that does not exist, an
/// index of another model) is a no-op with a qWarning(), as QTableView's
/// calls are, and so is what the model or dataset refuses. Columns are the
/// model's, also while the user has moved or hidden some.
class CheckGrid : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentRow READ currentRow WRITE setCurrentRow NOTIFY currentRowChanged)
    Q_PROPERTY(int checkedCount READ checkedCount NOTIFY checkedRowsChanged)
    Q_PROPERTY(bool sortingEnabled READ isSortingEnabled WRITE setSortingEnabled)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText)
    Q_PROPERTY(bool deletionEnabled READ isDeletionEnabled WRITE setDeletionEnabled)
    Q_PROPERTY(bool alternatingRowColors READ alternatingRowColors WRITE setAlternatingRowColors)
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(int checkStateColumn READ checkStateColumn WRITE setCheckStateColumn)
    Q_PROPERTY(QAbstractItemView::EditTriggers editTriggers READ editTriggers WRITE setEditTriggers)
    Q_PROPERTY(bool keepChecksOnMove READ keepChecksOnMove WRITE setKeepChecksOnMove)

public:
    /// An empty grid, a child of \a parent; multi-selection and the check-box
    /// gestures are on.
    explicit CheckGrid(QWidget* parent = nullptr);
    /// Leaves the model or dataset shown as it is.
    ~CheckGrid() override;

    /// Shows the rows of \a model (null for none) in place of any model or
    /// dataset shown before. The grid does not take ownership; it shows
    /// nothing once the model is destroyed. A model that cannot be shown
    /// (one that raises as it is read) leaves the grid empty, with a warning.
    void setModel(QAbstractItemModel* model);
    /// The model shown, or null when none is (also when a dataset is).
    QAbstractItemModel* model() const;
    /// Shows the records of \a dataSet (null for none), which stays its
    /// owner's, in place of any model or dataset shown before. A dataset
    /// that fails to open warns, and the grid shows nothing.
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
    /// scrolling. A row that does not exist, or that the filter hides,
    /// warns and nothing changes (unticking a hidden row is no change).
    void setRowChecked(int row, bool checked);
    /// Ticks every row, as the header box does; the first row becomes
    /// current. Nothing without rows.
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
    /// Makes \a row current, scrolling it into view; the ticks stay. A row
    /// that does not exist or is hidden warns, and the current row stays
    /// (also for the currentRow property set by a .ui file or Qt Designer).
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
    /// in place keeps its row's place until then. A column that does not
    /// exist warns and the sort stays.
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

    /// \name Deletion
    /// Ctrl+Delete deletes the ticked rows (the current one when none is)
    /// only while deletion is enabled. Over a model the grid calls the
    /// model's removeRows() for them, from the last row to the first (a
    /// run of rows at once where the model takes it), and nothing more: a
    /// QSqlTableModel deletes from its table as its edit strategy says, and
    /// under QSqlTableModel::OnManualSubmit the rows stay (ticked, and in
    /// the database) until the program calls submitAll(). A refusal warns
    /// and keeps the rows not yet removed. Over a dataset of the platform
    /// the dataset deletes them, after the platform grid's "Confirm".
    ///@{

    /// Whether Ctrl+Delete deletes; off by default.
    bool isDeletionEnabled() const;
    /// Lets Ctrl+Delete delete (\a enable true), or not.
    void setDeletionEnabled(bool enable);
    ///@}

    /// \name Item view
    /// The calls of QAbstractItemView and QTableView, with indexes of the
    /// model (invalid ones while a dataset is shown). Coordinates are the
    /// grid's own; rows are the model's rows, columns its columns.
    ///@{

    /// The model's index of the current row and column; invalid for none.
    QModelIndex currentIndex() const;
    /// Makes \a index's row and column current, as setCurrentRow() does. An
    /// invalid index, or one of another model, a hidden row or a hidden
    /// column, warns and changes nothing.
    void setCurrentIndex(const QModelIndex& index);
    /// The model's index of the cell at \a point; invalid outside the cells
    /// (the titles and the boxes too).
    QModelIndex indexAt(const QPoint& point) const;
    /// Where \a index's cell is; an empty rectangle when it is not in view
    /// or not an index of the model.
    QRect visualRect(const QModelIndex& index) const;
    /// Scrolls \a index's row and column into view as \a hint says, without
    /// moving the current row. A bad index warns and nothing scrolls.
    void scrollTo(const QModelIndex& index, QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);
    /// The model's row at height \a y, -1 where there is none.
    int rowAt(int y) const;
    /// The model's column at \a x, -1 where there is none (the boxes too).
    int columnAt(int x) const;
    /// Whether rows are painted in turns with the palette's base and
    /// alternate base colours; off by default.
    bool alternatingRowColors() const;
    void setAlternatingRowColors(bool enable);
    /// Whether a cell's text is broken into lines at word boundaries, as
    /// many as the row's height holds (ticksheet()->SetDefaultRowHeight()),
    /// the last of them ending in an ellipsis when more text follows; off
    /// by default (QTableView's is on), so that a cell shows one line ended
    /// in an ellipsis where it is clipped.
    bool wordWrap() const;
    void setWordWrap(bool on);
    /// The delegate that makes the editors of the model's cells (see
    /// editTriggers()): by default one of the grid's own, a
    /// QStyledItemDelegate. The grid does not take ownership of \a delegate;
    /// null gives back the grid's own.
    QAbstractItemDelegate* itemDelegate() const;
    void setItemDelegate(QAbstractItemDelegate* delegate);
    ///@}

    /// \name Columns
    /// The calls of QTableView and QHeaderView for the model's columns, by
    /// their numbers in the model whatever their order on screen. A column
    /// that does not exist warns and nothing changes; read, it answers as
    /// a column of no width. Widths, the order and the hidden columns stay
    /// when the model resets (QSqlTableModel::select()) with columns of the
    /// same titles, and a width stays with its title when the model's
    /// columns change.
    ///@{

    /// Hides the model's \a column (\a hide true) or shows it again.
    void setColumnHidden(int column, bool hide);
    bool isColumnHidden(int column) const;
    /// The width of \a column in pixels; 0 while it is hidden.
    int columnWidth(int column) const;
    /// Sets the width of \a column (at least 1 pixel); a hidden column
    /// keeps it for when it shows.
    void setColumnWidth(int column, int width);
    /// Fits \a column to its title and its widest text, as a double click
    /// on its title's border does: every row's text up to 10,000 rows;
    /// with more, as QHeaderView does, only the rows in view and 10,000
    /// spread evenly over the others, so that it stays quick.
    void resizeColumnToContents(int column);
    /// Sorts by \a column in \a order, as sortByColumn(); the title's arrow
    /// shows it.
    void setSortIndicator(int column, Qt::SortOrder order);
    /// The column sorted by, -1 for the model's order.
    int sortIndicatorSection() const;
    Qt::SortOrder sortIndicatorOrder() const;
    /// The columns' order, widths and hidden columns, and the sort, for
    /// restoreState().
    QByteArray saveState() const;
    /// Restores what saveState() saved, over columns of the same titles;
    /// before a model is set, for the first model whose titles match.
    /// Returns false, with a warning and no change, for other data.
    bool restoreState(const QByteArray& state);
    ///@}

    /// \name Ticks bound to the model's check state
    ///@{

    /// The model's column whose Qt::CheckStateRole the ticks follow, -1
    /// (the default) for none. Set, a row is ticked exactly when that
    /// column's check state is Qt::Checked: the model's check states tick
    /// the rows when it is set, when the model resets and when they change,
    /// and ticking rows sets them (Qt::Checked or Qt::Unchecked, with
    /// setData()). A column that does not exist warns and the binding stays
    /// as it was.
    int checkStateColumn() const;
    void setCheckStateColumn(int column);
    ///@}

    /// What opens an editor on the current cell: as in QTableView, a
    /// double click (DoubleClicked), F2 (EditKeyPressed) and typing a
    /// character other than a space (AnyKeyPressed), which replaces the
    /// value; NoEditTriggers for none. SelectedClicked and CurrentChanged
    /// are kept but open nothing. Over a model, a cell without
    /// Qt::ItemIsEditable opens none, and the editor is the item
    /// delegate's (createEditor(), setEditorData(), then setModelData() and
    /// the model's submit() when it closes); over a dataset it is a line
    /// edit whose value the dataset posts. In the editor Return commits,
    /// Escape reverts, Tab and Shift+Tab commit and edit the next or
    /// previous cell, Up and Down commit and move; leaving the grid commits.
    QAbstractItemView::EditTriggers editTriggers() const;
    /// Makes \a triggers what opens an editor from now on (see
    /// editTriggers()).
    void setEditTriggers(QAbstractItemView::EditTriggers triggers);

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
    /// A left press on the cell of \a index, after it made the row current
    /// (and ticked it as the table of gestures says).
    void pressed(const QModelIndex& index);
    /// A left press and release on the same cell.
    void clicked(const QModelIndex& index);
    /// A double left click on a cell.
    void doubleClicked(const QModelIndex& index);
    /// A double left click on a cell, or Return or Enter on the current cell.
    void activated(const QModelIndex& index);
    /// The pointer came over the cell of \a index.
    void entered(const QModelIndex& index);
    /// Ctrl+Delete is about to delete the model's \a rows (display order),
    /// with deletion enabled. A handler that sets \a *accepted false keeps
    /// them; it may ask the user first. Over a dataset of the platform the
    /// platform grid's "Confirm" follows.
    void deletionRequested(const QList<int>& rows, bool* accepted);

protected:
    /// Fits the columns and the title row to a new font.
    void changeEvent(QEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Ticksheet
