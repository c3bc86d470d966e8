#include "CheckGrid.h"

#include "ModelDataSet.h"
#include "Ticksheet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace Ticksheet {

using namespace Vcl;

// Hears the cursor move, and tells the widget when its row changed.
class CursorLink : public TDataLink {
public:
    explicit CursorLink(std::function<void()> AMoved) : FMoved(std::move(AMoved)) {}

protected:
    void ActiveChanged() override { FMoved(); }
    void DataSetChanged() override { FMoved(); }
    void DataSetScrolled() override { FMoved(); }

private:
    std::function<void()> FMoved;
};

// The grid, telling when a gesture ends.
class GestureTicksheet : public TTicksheet {
public:
    GestureTicksheet(TComponent* AOwner, std::function<void()> AEnded) : TTicksheet(AOwner), FEnded(std::move(AEnded))
    {
    }

protected:
    void GestureEnded() override { FEnded(); }

private:
    std::function<void()> FEnded;
};

struct CheckGrid::Private {
    explicit Private(CheckGrid* ASelf) : self(ASelf) {}

    CheckGrid* self;
    TComponent owner{nullptr}; // owns the grid, the data source and the model dataset
    TTicksheet* grid = nullptr;
    TDataSource* source = nullptr;
    TModelDataSet* modelData = nullptr;
    std::unique_ptr<CursorLink> cursor; // goes before the owner and its data source
    int shownRow = -1;                  // the current row last announced
    bool going = false;                 // the widget is being destroyed
    int telling = 0;                    // signals being emitted, whose handlers may destroy the widget

    TDataSet* openDataSet() const
    {
        TDataSet* ds = source->DataSet();
        return ds && ds->Active() ? ds : nullptr;
    }
    // Emits Signal of the widget, unless it is going.
    template <class F> void tell(F&& Signal)
    {
        if (going)
            return;
        ++telling;
        const TFinally told([this] { --telling; });
        Signal();
    }
    // Announces a new current row.
    void cursorMoved()
    {
        if (going)
            return;
        const int row = self->currentRow();
        if (row == shownRow)
            return;
        shownRow = row;
        tell([&] { Q_EMIT self->currentRowChanged(row); });
    }
};

CheckGrid::CheckGrid(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>(this))
{
    // The callbacks hold the private part, which may outlive the widget
    // (see the destructor).
    Private* p = d.get();
    // The cursor's moves within a gesture are announced once, where it ended.
    d->grid = new GestureTicksheet(&d->owner, [p] { p->cursorMoved(); });
    d->grid->SetOptions(d->grid->Options() | dgMultiSelect | dgColumnAutoFit | dgCellHints | dgExactValues);
    d->source = new TDataSource(&d->owner);
    d->grid->SetDataSource(d->source);
    d->grid->SetOnSelectionChange([p](TObject*) { p->tell([p] { Q_EMIT p->self->checkedRowsChanged(); }); });
    d->cursor = std::make_unique<CursorLink>([p] {
        if (!p->grid->InGesture())
            p->cursorMoved();
    });
    d->cursor->SetDataSource(d->source);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->grid->Widget());
    setFocusProxy(d->grid->Widget());
    setFocusPolicy(Qt::StrongFocus);
    d->grid->Font()->AssignFace(font(), logicalDpiY());
    d->grid->TitleFont()->AssignFace(font(), logicalDpiY());
}

CheckGrid::~CheckGrid()
{
    d->going = true;
    if (d->telling == 0) {
        d->cursor.reset();
        return;
    }
    // Destroyed by a handler of one of its signals: the grid inside is still
    // at work below the handler, and goes when it is done, as deleteLater()
    // would take the widget.
    QWidget* inner = d->grid->Widget();
    inner->hide();
    inner->setParent(nullptr);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [p = d.release()] { delete p; }, Qt::QueuedConnection);
}

void CheckGrid::setModel(QAbstractItemModel* model)
{
    if (!model) {
        setDataSet(nullptr);
        return;
    }
    if (!d->modelData)
        d->modelData = new TModelDataSet(&d->owner);
    d->source->SetDataSet(nullptr);
    d->modelData->SetModel(model);
    d->modelData->Open();
    d->source->SetDataSet(d->modelData);
}

QAbstractItemModel* CheckGrid::model() const
{
    return d->modelData && d->source->DataSet() == d->modelData ? d->modelData->Model() : nullptr;
}

void CheckGrid::setDataSet(TDataSet* dataSet)
{
    d->source->SetDataSet(dataSet);
    if (d->modelData && dataSet != d->modelData)
        d->modelData->SetModel(nullptr);
}

TDataSet* CheckGrid::dataSet() const
{
    return d->source->DataSet();
}

QList<int> CheckGrid::checkedRows() const
{
    QList<int> rows;
    const TDataSet* ds = d->openDataSet();
    if (!ds)
        return rows;
    const TBookmarkList& ticked = *d->grid->SelectedRows();
    rows.resize(ticked.Count());
    rows.resize(ticked.Records(rows.data()));
    // Positions in display order, as the model's rows.
    if (ds->SortField() >= 0 || ds->Filtered())
        for (int& row : rows)
            row = ds->StorageIndex(row);
    return rows;
}

int CheckGrid::checkedCount() const
{
    return d->openDataSet() ? d->grid->SelectedRows()->Count() : 0;
}

bool CheckGrid::isRowChecked(int row) const
{
    const TDataSet* ds = d->openDataSet();
    if (!ds || row < 0 || row >= ds->StorageRecordCount())
        return false;
    int index;
    return d->grid->SelectedRows()->Find(ds->StorageBookmark(row), index);
}

// The grid's position of the model's row, which must be shown.
static int ShownRow(const TDataSet* ds, int row, const char* action)
{
    const std::string what = "Cannot " + std::string(action) + " row " + std::to_string(row);
    if (!ds)
        throw EDatabaseError(what + ": the grid shows no data");
    if (row < 0 || row >= ds->StorageRecordCount())
        throw EDatabaseError(what + ": there are " + std::to_string(ds->StorageRecordCount()) +
                             " rows, numbered from 0");
    const int shown = ds->IndexOfStorage(row);
    if (shown < 0)
        throw EDatabaseError(what + ": the filter hides it");
    return shown;
}

void CheckGrid::setRowChecked(int row, bool checked)
{
    const TDataSet* ds = d->openDataSet();
    // A hidden row is never ticked, so unticking it changes nothing.
    if (!checked && ds && row >= 0 && row < ds->StorageRecordCount() && ds->IndexOfStorage(row) < 0)
        return;
    d->grid->SetRecordSelected(ShownRow(ds, row, checked ? "tick" : "untick"), checked);
}

void CheckGrid::checkAll()
{
    if (d->openDataSet())
        d->grid->SelectAllRecords();
}

void CheckGrid::clearChecks()
{
    if (d->openDataSet())
        d->grid->SelectedRows()->Clear();
}

int CheckGrid::currentRow() const
{
    const TDataSet* ds = d->openDataSet();
    return ds && !ds->IsEmpty() ? ds->StorageIndex(ds->RecNo() - 1) : -1;
}

void CheckGrid::setCurrentRow(int row)
{
    TDataSet* ds = d->openDataSet();
    ShownRow(ds, row, "make current");
    ds->GotoBookmark(ds->StorageBookmark(row));
}

bool CheckGrid::keepChecksOnMove() const
{
    return d->grid->Options() & dgKeepSelection;
}

void CheckGrid::setKeepChecksOnMove(bool keep)
{
    d->grid->SetOptions(keep ? d->grid->Options() | dgKeepSelection
                             : d->grid->Options() & ~TDBGridOptions(dgKeepSelection));
}

bool CheckGrid::isSortingEnabled() const
{
    return d->grid->Options() & dgTitleSort;
}

void CheckGrid::setSortingEnabled(bool enable)
{
    d->grid->SetOptions(enable ? d->grid->Options() | dgTitleSort : d->grid->Options() & ~TDBGridOptions(dgTitleSort));
}

void CheckGrid::sortByColumn(int column, Qt::SortOrder order)
{
    TDataSet* ds = d->openDataSet();
    if (!ds)
        throw EDatabaseError("Cannot sort by column " + std::to_string(column) + ": the grid shows no data");
    ds->SetSort(column, order == Qt::DescendingOrder);
}

void CheckGrid::setFilterText(const QString& text)
{
    d->grid->SetFilterText(text.toStdString());
}

QString CheckGrid::filterText() const
{
    return QString::fromStdString(d->grid->FilterText());
}

TTicksheet* CheckGrid::ticksheet() const
{
    return d->grid;
}

QSize CheckGrid::sizeHint() const
{
    return {480, 320};
}

void CheckGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        d->grid->Font()->AssignFace(font(), logicalDpiY());
        d->grid->TitleFont()->AssignFace(font(), logicalDpiY());
    }
    QWidget::changeEvent(event);
}

} // namespace Ticksheet
