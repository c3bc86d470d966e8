/*
 * Opens a CSV file, an SQLite file or a PostgreSQL table into a dataset, shows it in a CheckGrid
 * and keeps the status bar's counts and figures in step. showData is where a new dataset replaces
 * the old: it settles background work, keeps the old widths, drops a running CSV load, takes
 * ownership through FOwner and releases a connection no longer used. Sorting, filtering and
 * exporting move to LongWork's threads once the rows reach LongWork::InBackground, sorting and
 * exporting also needing ConcurrentReads; a large CSV file is read on by a CsvLoader while editing
 * controls stay locked. User actions run through reporting, which shows errors and passes over
 * cancellations.
 */
#include "ViewerWindow.h"

#include "CheckGrid.h"
#include "Connection.h"
#include "CsvFile.h"
#include "CsvLoader.h"
#include "CsvOptionsDialog.h"
#include "DeletionPrompt.h"
#include "FieldStatistics.h"
#include "FileWatch.h"
#include "LongWork.h"
#include "OpenDatabaseDialog.h"
#include "ReadingTools.h"
#include "RecentFiles.h"
#include "ServerProbe.h"
#include "SqlDataSet.h"
#include "SqlHelpers_p.h"
#include "SqlWindowDataSet.h"
#include "TableList.h"
#include "Ticksheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Ticksheet {

using namespace Vcl;

namespace {

// Follows the grid's current column, which changes by keys and presses.
class TColumnWatch : public QObject {
public:
    // As a child of Grid, the watch goes with the widget it filters.
    TColumnWatch(QWidget* Grid, std::function<void()> Changed) : QObject(Grid), FChanged(std::move(Changed))
    {
        Grid->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* E) override
    {
        if (E->type() == QEvent::KeyPress || E->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, FChanged); // once the grid has acted on it
        // Never consumes: the grid still gets every key and release.
        return false;
    }

private:
    std::function<void()> FChanged;
};

// The table DataSet shows, by the name TableNames gives it; empty for a file.
QString TableOf(const TDataSet* DataSet)
{
    if (const auto* sql = qobject_cast<const TSqlDataSet*>(DataSet))
        return sql->TableName();
    if (const auto* windows = qobject_cast<const TSqlWindowDataSet*>(DataSet))
        return windows->TableName();
    return {};
}

// The source by which the column widths of DataSet, shown from Source, are
// remembered: a database's table adds its name.
QString WidthsSource(const QString& Source, const TDataSet* DataSet)
{
    const QString table = TableOf(DataSet);
    // A source S showing table T gives S#T; a file's source stays its path.
    return table.isEmpty() ? Source : Source + '#' + table;
}

// A database table of more keys than this is read as it is shown (see
// TSqlWindowDataSet); a smaller one, or one without a key of one integer
// column, is read whole.
constexpr qint64 InMemoryRows = 100'000;

// Throws the message that tells what Info is when it is no file to open.
void CheckIsFile(const QFileInfo& Info)
{
    // Folders are tested first because isFile is false for them too, and the message should name
    // the folder.
    if (Info.isDir())
        throw EDatabaseError("Cannot open '" + Info.filePath().toStdString() + "': it is a folder, not a file");
    if (!Info.isFile())
        throw EDatabaseError("Cannot open '" + Info.filePath().toStdString() + "': there is no such file");
}

} // namespace

ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent), FGrid(new CheckGrid), FStatus(new QLabel), FReadNote(new QLabel), FFilter(new QLineEdit),
      FCancelLoad(new QPushButton("Cancel"))
{
    setWindowTitle("Ticksheet View");
    FGrid->setAccessibleName("Table");
    FGrid->setSortingEnabled(true);
    FGrid->ticksheet()->SetEmptyRowBox(false);
    // Ticks stay while the user reads: only the ticking gestures and Escape change them.
    FGrid->setKeepChecksOnMove(true);
    // Its key presses go through eventFilter below, for Escape and Ctrl+Delete.
    FGrid->ticksheet()->Widget()->installEventFilter(this);
    FFilter->setPlaceholderText("Filter (Ctrl+F)");
    FFilter->setAccessibleName("Filter");
    FFilter->setClearButtonEnabled(true);
    FFilter->installEventFilter(this);
    FWork = new LongWork(this, FGrid->ticksheet());
    // At each sort step the grid asks sortInBackground, which returns true when it started a
    // background sort and false when it did not.
    FGrid->ticksheet()->SetOnSortStep([this](int Column) { return sortInBackground(Column); });
    // Typing goes on while the rows are filtered: the filter follows once it
    // pauses, and a filter running for the text before stops at once.
    connect(FFilter, &QLineEdit::textChanged, this, [this] {
        // Only a filter is stopped by typing; a sort or an export in progress carries on.
        if (FWork->what() == "Filtering")
            FWork->stop();
    });
    auto* typing = new QTimer(this);
    typing->setSingleShot(true);
    typing->setInterval(FilterDelayMs);
    // Each change restarts the single-shot timer, so applyFilter runs FilterDelayMs after the last
    // keystroke: typing abc quickly filters once, for abc.
    connect(FFilter, &QLineEdit::textChanged, typing, qOverload<>(&QTimer::start));
    connect(typing, &QTimer::timeout, this, [this] { applyFilter(FFilter->text()); });
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(FFilter);
    layout->addWidget(FGrid, 1);
    setCentralWidget(central);
    statusBar()->addWidget(FStatus, 1);
    // Stops the load of a large CSV file, keeping the rows read.
    FCancelLoad->setObjectName("cancelLoad");
    FCancelLoad->setAccessibleName("Cancel the load");
    FCancelLoad->setFocusPolicy(Qt::NoFocus);
    FCancelLoad->hide();
    connect(FCancelLoad, &QPushButton::clicked, this, &ViewerWindow::stopLoading);
    statusBar()->addWidget(FCancelLoad);
    // How the file was read gives way to the figures when both do not fit;
    // its tooltip keeps it whole.
    FReadNote->setMinimumWidth(1);
    statusBar()->addPermanentWidget(FReadNote);
    auto* changed = new QLabel;
    statusBar()->addPermanentWidget(changed);
    FChanged = new FileChangeNote(changed);
    FTables = new TableList(this);
    addDockWidget(Qt::LeftDockWidgetArea, FTables);
    FTables->hide();
    // Errors and cancellations of opening a table are handled in reporting, not thrown out of the
    // slot.
    connect(FTables, &TableList::chosen, this, [this](const QString& table) { reporting([&] { openTable(table); }); });
    const auto open = [this](const QString& path) { reporting([&] { openFile(path); }); };
    // A dropped file is opened the same way as a recent one.
    new FileDrop(this, open);
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Open...", QKeySequence::Open, this, &ViewerWindow::chooseFile);
    file->addAction("Open &Database...", QKeySequence("Ctrl+Shift+O"), this, &ViewerWindow::chooseDatabase);
    FRecent = new RecentFiles(file->addMenu("Open &Recent"), open);
    file->addAction("&Save", QKeySequence::Save, this, [this] { reporting([this] { saveFile(); }); });
    // Ctrl+Shift+S, the usual Save As key, sorts here.
    file->addAction("Save &As...", this, &ViewerWindow::chooseSave);
    file->addAction("&Export Ticked...", QKeySequence("Ctrl+E"), this, &ViewerWindow::chooseExport);
    file->addSeparator();
    // Quit goes through close, so closeEvent asks about unsaved changes.
    file->addAction("&Quit", QKeySequence::Quit, this, &QWidget::close);
    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addAction("&Copy", QKeySequence::Copy, this, [this] { reporting([this] { copyTicked(); }); });
    edit->addAction("Select &All", QKeySequence::SelectAll, FGrid, &CheckGrid::checkAll);
    FDelete = edit->addAction("&Delete Ticked", QKeySequence("Ctrl+Delete"), this, &ViewerWindow::deleteTicked);
    edit->addSeparator();
    edit->addAction("&Sort by Current Column", QKeySequence("Ctrl+Shift+S"), this, [this] {
        const TTicksheet& t = *FGrid->ticksheet();
        // Sorting waits while a CSV load runs.
        if (!isLoading())
            reporting([&] { FGrid->ticksheet()->SortStep(t.Col() - t.IndicatorOffset()); });
    });
    edit->addAction("&Filter", QKeySequence::Find, this, [this] {
        // Focus first, then the selection: a screen reader that hears the
        // caret move in a field before its focus takes it there silently.
        FFilter->setFocus(Qt::OtherFocusReason);
        FFilter->selectAll();
    });
    QMenu* view = menuBar()->addMenu("&View");
    view->addAction("&Reload", QKeySequence(Qt::Key_F5), this, [this] { reporting([this] { reload(); }); });
    QAction* tables = FTables->toggleViewAction();
    tables->setText("&Tables");
    tables->setShortcut(QKeySequence("Ctrl+T"));
    view->addAction(tables);
    // ReadingTools appends its Find and Column menus after View, and Help comes after them.
    FReading = new ReadingTools(this, FGrid, layout);
    connect(FReading, &ReadingTools::filtered, this, &ViewerWindow::updateStatus);
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&About Ticksheet View", this, [this] {
        QMessageBox::about(this, "About Ticksheet View",
                           "<p><b>Ticksheet View " + QCoreApplication::applicationVersion() +
                               "</b></p><p>A CSV file or a database table with a check box on every row: tick "
                               "rows to count, sum, copy, export or delete them.</p>");
    });
    // Both a tick change and a move to another column refresh the status; FStatusColumn, set by
    // updateStatus, spares a refresh when only the row changed.
    connect(FGrid, &CheckGrid::checkedRowsChanged, this, &ViewerWindow::updateStatus);
    // The figures are those of the current column, not of the current row.
    new TColumnWatch(FGrid->ticksheet()->Widget(), [this] {
        if (FGrid->ticksheet()->Col() != FStatusColumn)
            updateStatus();
    });
    updateStatus();
    // Restored before the grid takes focus; the first run gets 800 by 560.
    RestoreWindowSize(*this, {800, 560});
    // The keyboard starts in the table: Space ticks, where in the filter field it would filter.
    FGrid->setFocus();
}

ViewerWindow::~ViewerWindow()
{
    // The order matters: background threads settle before the dataset they read goes, the loader
    // goes before its dataset, the grid lets go of the dataset before FOwner deletes it, and the
    // connection is removed last, once no dataset uses it.
    FWork->settle();
    RememberWindowSize(*this);
    FLoader.reset();
    if (FDataSet)
        RememberColumnWidths(*FGrid->ticksheet(), WidthsSource(FSource, FDataSet));
    FGrid->setDataSet(nullptr);
    FOwner.reset();
    if (!FConnection.isEmpty())
        QSqlDatabase::removeDatabase(FConnection);
}

CheckGrid* ViewerWindow::grid() const
{
    return FGrid;
}

QLineEdit* ViewerWindow::filterField() const
{
    return FFilter;
}

TableList* ViewerWindow::tableList() const
{
    return FTables;
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The status bar tells how many ticks an Escape in the table took off.
    if (watched == FGrid->ticksheet()->Widget() && event->type() == QEvent::KeyPress)
        FEscapeUnticked = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape ? FGrid->checkedCount() : 0;
    // Escape in the table stops a load, and only that.
    if (watched == FGrid->ticksheet()->Widget() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isLoading()) {
        // While loading, Escape is consumed and unticks nothing, so no unticked count is noted.
        FEscapeUnticked = 0;
        stopLoading();
        return true;
    }
    // Escape in the filter field clears it and shows every row at once.
    if (watched == FFilter && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !FFilter->text().isEmpty()) {
        FFilter->clear();
        // The filter is applied at once rather than after the typing delay.
        applyFilter({});
        return true;
    }
    // The grid's Ctrl+Delete asks the viewer's question.
    if (watched == FGrid->ticksheet()->Widget() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::ControlModifier) {
        // The modifiers must be Control alone: Ctrl+Shift+Delete is not matched.
        deleteTicked();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

TProgress ViewerWindow::progress(const QString& What)
{
    // Each call replaces FLoading with a new dialog, and the returned callback dereferences
    // FLoading, so it is for use only while that dialog lives.
    FLoading = std::make_unique<QProgressDialog>(What, "Cancel", 0, 1000, this);
    FLoading->setWindowTitle("Ticksheet View");
    FLoading->setWindowModality(Qt::WindowModal);
    // The dialog appears only when the work takes longer than 500 ms.
    FLoading->setMinimumDuration(500);
    FLoading->setValue(0);
    return [this](double Done) {
        if (Done < 0)
            FLoading->setMaximum(0); // a busy bar: the whole is not known
        else
            FLoading->setValue(int(Done * 1000));
        // Handles events so the Cancel button can be pressed; the callback then returns false.
        QCoreApplication::processEvents();
        return !FLoading->wasCanceled();
    };
}

TProgress ViewerWindow::deletionProgress()
{
    return [this, step = TProgress()](double Done) mutable {
        // The dialog is made on the report of 0 and dropped on 1 or more; a deletion that never
        // reports 0 shows none and goes on, since go stays true.
        if (Done == 0)
            step = progress("Deleting the ticked rows");
        const bool go = !step || step(Done);
        if (Done >= 1) {
            step = {};
            FLoading.reset();
        }
        return go;
    };
}

template <class F> void ViewerWindow::reporting(F&& Action)
{
    try {
        // ECancelled is caught first so that it never shows a box.
        Action();
    } catch (const ECancelled&) {
        // The user asked for it; the table shown stays.
    } catch (const std::exception& e) {
        QMessageBox::warning(this, "Ticksheet View", QString::fromStdString(e.what()));
    }
}

void ViewerWindow::reportFault(std::exception_ptr Fault)
{
    // Rethrows the fault from a background task so it is reported as any other error.
    reporting([&] { std::rethrow_exception(Fault); });
}

bool ViewerWindow::sortInBackground(int Column)
{
    // NextSort gives the field and direction this click would sort by; a negative field, a dataset
    // without concurrent reads or fewer rows than LongWork::InBackground stop any background work
    // and return false.
    const auto [field, descending] = FGrid->ticksheet()->NextSort(Column);
    if (field < 0 || !FDataSet || !FDataSet->ConcurrentReads() ||
        FDataSet->StorageRecordCount() < LongWork::InBackground) {
        FWork->stop();
        return false;
    }
    // Shared between the worker and the finishing step, so the order outlives the task.
    auto order = std::make_shared<std::vector<int>>();
    const TDataSet* data = FDataSet;
    // The result is applied only while the next sort for Column is still the same field and
    // direction; otherwise the sorted order is dropped.
    FWork->start(
        "Sorting", 0, 1, [=](LongWork::TTask&) { *order = data->SortOrder(field, descending); },
        [this, Column, field, descending, order] {
            // Columns moved meanwhile: the click asked for another sort.
            if (FGrid->ticksheet()->NextSort(Column) == std::pair(field, descending))
                reporting([&] { FGrid->ticksheet()->SortStep(Column, std::move(*order)); });
        },
        [this](std::exception_ptr Fault) { reportFault(Fault); });
    return true;
}

void ViewerWindow::openFile(const QString& path, const QString& table, const TCsvOptions& options)
{
    const QFileInfo info(path);
    // The path is checked before the question about unsaved changes, so a missing file asks
    // nothing.
    CheckIsFile(info);
    if (!settleChanges())
        throw ECancelled();
    if (IsSqliteFile(path.toStdString())) {
        openDatabase("QSQLITE", path, table);
        FRecent->add(path);
        return;
    }
    const QString suffix = info.suffix().toLower();
    TCsvOptions read = options;
    // A .tsv or .tab file with no separator chosen reads tabs; other files leave the separator
    // unset.
    if (!read.Separator && (suffix == "tsv" || suffix == "tab"))
        read.Separator = '\t';
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* data = new TClientDataSet(owner.get());
    // The first rows at once; the rest of a large file comes in the background.
    auto stream = std::make_unique<TCsvStream>(path.toStdString(), read);
    TCsvReport report;
    try {
        report = stream->Start(*data);
    } catch (const ECsvError& e) {
        // The reader's message is thrown again with the path before it.
        throw ECsvError(path.toStdString() + ": " + e.Message());
    }
    showData(std::move(owner), data, info.fileName(), {}, {}, info.absoluteFilePath());
    FReadNote->setText(QString::fromStdString(report.Description()));
    FReadNote->setToolTip(FReadNote->text());
    // Saved with the separator it was read with.
    FCsvSeparator = report.Separator;
    FRecent->add(path);
    // When Start read less than the whole file, the loader goes on with the rest and the controls
    // stay locked until it finishes.
    if (stream->BytesRead() < stream->Size()) {
        FLoader = std::make_unique<CsvLoader>(std::move(stream), *data, *FGrid);
        // An export of the rows read reads them on other threads meanwhile.
        FLoader->holdWhile([this] { return FWork->running(); });
        connect(FLoader.get(), &CsvLoader::progressed, this, &ViewerWindow::loadProgressed);
        connect(FLoader.get(), &CsvLoader::finished, this, &ViewerWindow::loadFinished);
        setLoadingControls(true);
        updateStatus();
    }
}

bool ViewerWindow::isLoading() const
{
    return FLoader && FLoader->loading();
}

void ViewerWindow::stopLoading()
{
    if (FLoader)
        FLoader->cancel();
}

void ViewerWindow::setLoadingControls(bool Loading)
{
    // FDataSet is the CSV dataset the loader fills whenever this is called, hence the static_cast.
    static_cast<TClientDataSet*>(FDataSet)->SetReadOnly(Loading);
    FGrid->setSortingEnabled(!Loading);
    FFilter->setEnabled(!Loading);
    FReading->setFilteringEnabled(!Loading);
    // Deletion comes back after a load only if the dataset can be modified.
    FDelete->setEnabled(!Loading && FDataSet->CanModify());
    FCancelLoad->setVisible(Loading);
}

void ViewerWindow::loadProgressed()
{
    updateStatus();
}

void ViewerWindow::loadFinished()
{
    // The controls unlock and the status is updated before a fault is shown, and the box is opened
    // without blocking and deleted on close.
    setLoadingControls(false);
    FReadNote->setText(QString::fromStdString(FLoader->report().Description()));
    FReadNote->setToolTip(FReadNote->text());
    updateStatus();
    if (!FLoader->fault().isEmpty()) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, "Ticksheet View",
                            QFileInfo(FFile).fileName() + ": " + FLoader->progressText(), QMessageBox::Ok, this);
        box->setObjectName("loadFault");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

QString ViewerWindow::csvFile() const
{
    // A file shown without a driver is a CSV file; an SQLite file has FFile set too, but also a
    // driver.
    return FDriver.isEmpty() ? FFile : QString();
}

QString ViewerWindow::readNote() const
{
    return FReadNote->text();
}

bool ViewerWindow::isModified() const
{
    const auto* csv = dynamic_cast<const TClientDataSet*>(FDataSet);
    // Only a CSV dataset's change count makes the window modified; a database writes its changes
    // as they happen.
    return !csvFile().isEmpty() && csv && csv->ChangeCount() > 0;
}

void ViewerWindow::saveFile(const QString& path)
{
    // Background exports may still read the rows, so they finish first.
    FWork->settle();
    if (csvFile().isEmpty())
        throw EDatabaseError("Only a CSV file is saved: a database's changes are in it already");
    if (isLoading())
        throw EDatabaseError("The file is still being read: it can be saved once it is read whole or the load "
                             "is stopped");
    // An empty path saves over the file shown.
    const QString target = path.isEmpty() ? FFile : QFileInfo(path).absoluteFilePath();
    // Saving the rows read over the file would lose the rest.
    if (FLoader && FLoader->partial() && target == FFile)
        throw EDatabaseError("Only the first " +
                             QLocale(QLocale::English).toString(FDataSet->RecordCount()).toStdString() + " rows of " +
                             QFileInfo(FFile).fileName().toStdString() +
                             " were read: saving them over it would lose the rest. Save As writes them to "
                             "another file; Reload reads the whole file again");
    // A value being edited is part of what is saved.
    if (!FGrid->ticksheet()->HideEditor(true))
        throw ECancelled();
    SaveWholeCsv(*FDataSet, target.toStdString(), FCsvSeparator);
    // Merged only after the write returned, so a failed write leaves the changes unmerged.
    static_cast<TClientDataSet*>(FDataSet)->MergeChangeLog();
    // The file shown from now on, also for Reload, the widths and the
    // note of another program's changes, which this write is not.
    if (target != FFile)
        FRecent->add(target);
    // FSource follows FFile, so the column widths are remembered under the new path from now on.
    FFile = FSource = target;
    FChanged->watch(FFile);
    setWindowTitle(QFileInfo(target).fileName() + " - Ticksheet View");
}

void ViewerWindow::chooseSave()
{
    // For a database, Save As goes to saveFile, whose message says that only a CSV file is saved.
    if (csvFile().isEmpty())
        return reporting([this] { saveFile(); });
    const QString path = QFileDialog::getSaveFileName(this, "Save As", FFile, "CSV files (*.csv *.tsv *.txt)");
    if (!path.isEmpty())
        reporting([&] { saveFile(path); });
}

bool ViewerWindow::settleChanges()
{
    // Returns true when the caller may go on.
    if (!isModified())
        return true;
    QMessageBox ask(QMessageBox::Warning, "Ticksheet View",
                    "The changes to " + QFileInfo(FFile).fileName() + " are not saved.",
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    ask.setObjectName("unsaved");
    ask.setInformativeText("Save them before going on?");
    ask.setDefaultButton(QMessageBox::Save);
    switch (ask.exec()) {
    case QMessageBox::Save: {
        bool saved = false;
        reporting([&] {
            saveFile();
            saved = true;
        });
        // A save that failed returns false, so the caller stops instead of losing the changes.
        return saved;
    }
    case QMessageBox::Discard: return true;
    // Cancel, or closing the box, returns false.
    default: return false;
    }
}

void ViewerWindow::closeEvent(QCloseEvent* event)
{
    if (settleChanges())
        event->accept();
    else
        event->ignore();
}

void ViewerWindow::openDatabase(const QString& driver, const QString& connection, const QString& table)
{
    if (!settleChanges())
        throw ECancelled();
    // A counter makes each connection name new, so the next connection can open while the one
    // shown is still in use; showData removes the old one.
    static int connections = 0;
    const QString name = QString("ticksheet-view-%1").arg(++connections);
    std::unique_ptr<TComponent> owner;
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (!db.isValid())
            throw EDatabaseError("There is no Qt SQL driver '" + driver.toStdString() + "'; installed are " +
                                 QSqlDatabase::drivers().join(", ").toStdString());
        // The database as the title and the messages name it (an SQLite file
        // by its whole path, which the title shortens): never its password.
        QString source;
        if (driver == "QSQLITE") {
            CheckIsFile(QFileInfo(connection));
            db.setDatabaseName(connection);
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=500"); // a locked file says so soon
            source = QFileInfo(connection).absoluteFilePath();
        } else if (driver == "QPSQL") {
            source = connectServer(db, connection);
        } else {
            const TConnectionSettings settings = ParseConnectionString(connection);
            ApplyConnectionSettings(db, settings);
            source = DescribeConnection(settings);
        }
        if (!db.open())
            throw EDatabaseError("Cannot open the database: " + ErrorText(db, db.lastError()));
        const QStringList tables = TableNames(db);
        if (tables.isEmpty())
            throw EDatabaseError("'" + (driver == "QSQLITE" ? connection : source).toStdString() +
                                 "' is not a database with a table");
        // Without a table asked for, the first of TableNames' list is shown.
        showTable(name, driver, source, table.isEmpty() ? tables.first() : table);
    } catch (...) {
        // On any failure the new connection is removed and the table shown before stays.
        QSqlDatabase::removeDatabase(name);
        throw;
    }
}

void ViewerWindow::showTable(const QString& Connection, const QString& Driver, const QString& Source,
                             const QString& Table)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    const QString shown = Driver == "QSQLITE" ? QFileInfo(Source).fileName() : Source;
    QSqlDatabase db = QSqlDatabase::database(Connection);
    // A table with more rows than InMemoryRows and a suitable key is read as shown; any other is
    // read whole, with a progress dialog.
    if (TSqlWindowDataSet::Suits(db, Table, InMemoryRows)) {
        auto* data = new TSqlWindowDataSet(owner.get());
        data->SetConnectionName(Connection);
        data->SetTableName(Table);
        // The windowed dataset reports finished counts and figures through this callback, which
        // refreshes the status.
        data->SetOnWorkDone([this] { updateStatus(); });
        data->SetOnProgress(deletionProgress());
        data->Open();
        showData(std::move(owner), data, data->TableName() + " - " + shown, Connection, Driver, Source);
        return;
    }
    auto* data = new TSqlDataSet(owner.get());
    data->SetConnectionName(Connection);
    data->SetTableName(Table);
    // done drops the opening dialog whether Open returns or throws; the deletion callback then
    // takes the opening one's place.
    const TFinally done([this] { FLoading.reset(); });
    data->SetOnProgress(progress("Opening " + data->TableName()));
    data->Open();
    data->SetOnProgress(deletionProgress());
    showData(std::move(owner), data, data->TableName() + " - " + shown, Connection, Driver, Source);
}

void ViewerWindow::openTable(const QString& Table)
{
    if (FConnection.isEmpty())
        throw EDatabaseError("There is no database shown to show a table of");
    showTable(FConnection, FDriver, FSource, Table);
}

void ViewerWindow::reload()
{
    // A database table, SQLite ones included, is shown again through its connection; a CSV file is
    // read again.
    if (const QString table = TableOf(FDataSet); !table.isEmpty())
        openTable(table);
    else if (!FFile.isEmpty())
        openFile(FFile);
}

QString ViewerWindow::connectServer(QSqlDatabase& Db, const QString& Connection)
{
    TConnectionSettings settings = ParseConnectionString(Connection);
    // Each round probes with the settings so far; a password asked for or refused prompts for one,
    // adds it and tries again, Connected applies the settings to Db, and Failed or a cancelled
    // prompt throws.
    for (;;) {
        TServerAnswer answer;
        {
            // The progress dialog goes as soon as the probe ends, before any password prompt.
            const TFinally done([this] { FLoading.reset(); });
            answer = ProbeServer(settings, progress("Connecting to " + DescribeConnection(settings) + "..."));
        }
        if (answer.Outcome == TServerAnswer::Connected) {
            // The server answered: Qt's driver connects at once, and gives up in time if it stops answering.
            if (!answer.TimeoutGiven)
                settings.emplace_back("connect_timeout", QString::number(DefaultConnectTimeout));
            ApplyConnectionSettings(Db, settings);
            // Named by what libpq reached, its defaults included; the password is never part of
            // it.
            return DescribeConnection(answer.Reached);
        }
        if (answer.Outcome == TServerAnswer::Failed)
            throw EDatabaseError("Cannot connect to " + DescribeConnection(settings).toStdString() + ": " +
                                 answer.Error.toStdString());
        QInputDialog ask(this);
        ask.setObjectName("password");
        ask.setWindowTitle("Ticksheet View");
        ask.setLabelText(QString(answer.Outcome == TServerAnswer::PasswordRefused
                                     ? "The server refused the password.\n"
                                     : "The server asks for a password.\n") +
                         "Password for " + DescribeConnection(answer.Reached) + ":");
        ask.setTextEchoMode(QLineEdit::Password);
        if (ask.exec() != QDialog::Accepted)
            throw ECancelled();
        settings.emplace_back("password", ask.textValue());
    }
}

void ViewerWindow::showData(std::unique_ptr<TComponent> Owner, TDataSet* DataSet, const QString& Title,
                            const QString& Connection, const QString& Driver, const QString& Source)
{
    // Nothing may change below until the background threads stop reading the table shown.
    FWork->settle(); // its threads read the table shown
    if (FDataSet)
        RememberColumnWidths(*FGrid->ticksheet(), WidthsSource(FSource, FDataSet));
    // A load reads into the dataset shown before, which goes.
    if (isLoading())
        setLoadingControls(false);
    FLoader.reset();
    FGrid->setDataSet(DataSet);
    RestoreColumnWidths(*FGrid->ticksheet(), WidthsSource(Source, DataSet));
    // The old dataset is deleted only after the grid holds the new one, and FDataSet is set
    // between the two steps.
    FOwner.swap(Owner);
    FDataSet = DataSet;
    Owner.reset(); // the dataset shown before
    // The old connection goes once its dataset is deleted; another table of the same connection
    // keeps it.
    const bool another = Connection != FConnection;
    if (!FConnection.isEmpty() && another)
        QSqlDatabase::removeDatabase(FConnection);
    FConnection = Connection;
    FReadNote->clear();
    FReadNote->setToolTip({});
    FDriver = Driver;
    FSource = Source;
    // FFile is the source of a CSV or SQLite file and empty for a server.
    FFile = Driver.isEmpty() || Driver == "QSQLITE" ? Source : QString();
    FChanged->watch(FFile);
    FDelete->setEnabled(DataSet->CanModify());
    FReading->tableChanged();
    setWindowTitle(Title + " - Ticksheet View");
    updateStatus();
    if (Connection.isEmpty()) {
        FTables->hide();
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(Connection);
    const std::vector<TTableName> tables = ListTables(db);
    // Schema nodes are used only for PostgreSQL.
    FTables->setTables(tables, Driver == "QPSQL", TableOf(DataSet));
    // A database of one table needs no list beside it.
    FTables->setVisible(another ? tables.size() > 1 : !FTables->isHidden());
}

QString ViewerWindow::statusText() const
{
    if (!FDataSet || !FDataSet->Active())
        return "No table: File > Open... opens a CSV or SQLite file";
    const TBookmarkList& ticked = *FGrid->ticksheet()->SelectedRows();
    // E.g. 3 of 120 ticked; RecordCount counts the rows shown.
    QString text = QString("%1 of %2 ticked").arg(ticked.Count()).arg(FDataSet->RecordCount());
    auto* windows = qobject_cast<TSqlWindowDataSet*>(FDataSet);
    if (windows && !windows->CountKnown())
        text += " (counting)";
    // While every row read is ticked the rows to come are too: the count is not final.
    const bool loading = isLoading();
    if (loading && ticked.Count() > 0 && ticked.Count() == FDataSet->RecordCount())
        text += " (loading)";
    if (FEscapeUnticked > 0 && ticked.Count() == 0)
        text += QString(" (Escape unticked %1)").arg(FEscapeUnticked);
    // The rows hidden are those stored less those shown: 500 stored and 120 shown give 380 hidden.
    if (FDataSet->Filtered())
        text +=
            QString(" (%1 rows hidden by the filter)").arg(FDataSet->StorageRecordCount() - FDataSet->RecordCount());
    else if (windows && windows->HiddenByFilter() > 0)
        text += QString(" (%1 rows hidden by the filter)").arg(windows->HiddenByFilter());
    if (const QString filters = FReading->columnFilters(); !filters.isEmpty())
        text += "    " + filters;
    const TTicksheet& t = *FGrid->ticksheet();
    const int column = t.Col() - t.IndicatorOffset();
    const TField* field = column >= 0 && column < t.ColumnCount() ? t.ColumnField(column) : nullptr;
    // Rows that come ticked leave the figures as they were, marked as not final.
    const bool figured = field && TFieldStatistics::IsNumeric(field->DataType()) && ticked.Count() > 0;
    if (!figured) {
        FFigures.clear();
        if (windows)
            windows->CancelFigures(); // none shown
    } else if (FLoader && FLoader->ticking()) {
        text += FFigures;
    } else {
        FFigures.clear();
        TFieldStatistics figures(*field);
        bool summing = false;
        if (windows) {
            // The windowed dataset works out figures over the ticked runs itself; while they are
            // not ready, (summing) is shown until its work-done callback refreshes the status.
            summing = !windows->FiguresReady(*field, ticked.Runs(), figures);
        } else {
            // Otherwise each ticked row is visited by bookmark with the controls quiet, and the
            // cursor goes back to its row even if a step throws.
            const TBookmark current = FDataSet->Bookmark();
            const TDisableControlsGuard quiet(*FDataSet);
            const TFinally back([&] { FDataSet->GotoBookmark(current); });
            for (int i = 0; i < ticked.Count(); ++i) {
                FDataSet->GotoBookmark(ticked.Items(i));
                figures.Add();
            }
        }
        if (figures.Count() > 0)
            FFigures = QString("    %1: sum %2, mean %3, min %4, max %5")
                           .arg(QString::fromStdString(field->FieldName()), QString::fromStdString(figures.Sum()),
                                QString::fromStdString(figures.Mean()), QString::fromStdString(figures.Min()),
                                QString::fromStdString(figures.Max()));
        else if (summing)
            FFigures = QString("    %1: (summing)").arg(QString::fromStdString(field->FieldName()));
        text += FFigures;
    }
    if (loading && !FFigures.isEmpty())
        text += " (loading)";
    if (FLoader && !FLoader->progressText().isEmpty())
        text += "    " + FLoader->progressText() +
                (loading ? " (sorting, filtering, deleting, editing and saving wait for the whole file)" : "");
    // A read-only database table tells why.
    if (const auto* sql = qobject_cast<const TSqlDataSet*>(FDataSet); sql && !sql->CanModify())
        text += "    read-only: " + QString::fromStdString(sql->ReadOnlyReason());
    return text;
}

void ViewerWindow::applyFilter(const QString& text)
{
    TTicksheet& grid = *FGrid->ticksheet();
    const std::string sought = text.toStdString();
    // When the text equals the filter in force, no filter is prepared and pass stays null, so the
    // plain path below runs.
    const auto pass = sought == grid.FilterText() ? nullptr : grid.PrepareFilter(sought);
    // Each chunk answers its own slice of Accepted, the second step folds them into the answers,
    // and the last sets them with the text they were found for.
    if (pass && pass->Count() >= LongWork::InBackground) {
        // Found on every core; the rows shown change once all are.
        auto answers = std::make_shared<TDataSet::TFilterAnswers>();
        answers->Accepted.resize(std::size_t(pass->Count()));
        FWork->inChunks(
            "Filtering", pass->Count(),
            [pass, answers](int First, int Last) { pass->Answer(First, Last, answers->Accepted.data()); },
            [answers] { *answers = TDataSet::FilterAnswers(std::move(answers->Accepted)); },
            [this, sought, answers] {
                reporting([&] { FGrid->ticksheet()->SetFilterText(sought, std::move(*answers)); });
                updateStatus();
            },
            [this](std::exception_ptr Fault) { reportFault(Fault); });
        return;
    }
    // A small table is filtered on the spot, after stopping any background filter.
    FWork->stop();
    reporting([&] { FGrid->setFilterText(text); });
    updateStatus();
}

void ViewerWindow::updateStatus()
{
    // Records the column the figures are for, which TColumnWatch compares against.
    FStatusColumn = FGrid->ticksheet()->Col();
    reporting([this] { FStatus->setText(statusText()); });
}

void ViewerWindow::copyTicked()
{
    if (FDataSet && FDataSet->Active())
        FGrid->ticksheet()->CopyToClipboard();
}

void ViewerWindow::exportTicked(const QString& path)
{
    if (!FDataSet || !FDataSet->Active())
        throw EDatabaseError("There is no table to export");
    // A .tsv path gives tabs; any other, commas.
    const char separator = path.endsWith(".tsv", Qt::CaseInsensitive) ? '\t' : ',';
    const TBookmarkList& ticked = *FGrid->ticksheet()->SelectedRows();
    if (FDataSet->ConcurrentReads() && ticked.Count() >= LongWork::InBackground) {
        auto records = std::make_shared<std::vector<int>>(std::size_t(ticked.Count()));
        // Records returns how many it wrote, and the vector is cut to that.
        records->resize(std::size_t(ticked.Records(records->data())));
        // Read where they are stored, whatever a sort or a filter does meanwhile.
        for (int& r : *records)
            r = FDataSet->StorageIndex(r);
        TDataSet* data = FDataSet;
        FWork->start(
            "Exporting", 1000, 1,
            [data, file = path.toStdString(), separator, records](LongWork::TTask& Task) {
                // Task.Done runs 0 to 1000, the total given to start; a set Cancel returns false
                // and stops SaveCsv.
                SaveCsv(*data, file, separator, *records, [&Task](double Done) {
                    Task.Done = std::int64_t(Done * 1000);
                    return !Task.Cancel;
                });
            },
            [] {}, [this](std::exception_ptr Fault) { reportFault(Fault); });
        return;
    }
    FWork->stop();
    // Below LongWork::InBackground ticks, or without concurrent reads, the export runs here and
    // now.
    SaveCsv(*FDataSet, path.toStdString(), separator, &ticked);
}

void ViewerWindow::deleteTicked()
{
    FWork->settle();
    // Background work settles first, since it may read the rows about to go.
    if (!FDataSet || !FDataSet->Active() || FDataSet->IsEmpty() || !FDataSet->CanModify())
        return;
    TBookmarkList& ticked = *FGrid->ticksheet()->SelectedRows();
    const QString table = TableOf(FDataSet);
    if (!ConfirmDeletion(this, ticked.Count(), table.isEmpty() ? QFileInfo(FFile).fileName() : table))
        return;
    reporting([&] {
        // With no tick the current row is deleted, and ConfirmDeletion gets a count of 0 for that
        // case.
        if (ticked.Count() > 0)
            ticked.Delete();
        else
            FDataSet->Delete();
    });
    // Notes the viewer's own write, so FChanged does not take it for another program's change.
    FChanged->written();
}

void ViewerWindow::chooseDatabase()
{
    OpenDatabaseDialog ask(this);
    if (ask.exec() == QDialog::Accepted)
        reporting([&] { openDatabase("QPSQL", ask.connectionString(), {}); });
}

void ViewerWindow::chooseFile()
{
    const QString path =
        QFileDialog::getOpenFileName(this, "Open", {}, "Tables (*.csv *.tsv *.tab *.txt *.sqlite *.db);;All files (*)");
    if (path.isEmpty())
        return;
    // A text file is read as the options section says, found from the file unless chosen.
    TCsvOptions options;
    // An SQLite file skips the CSV options; cancelling them opens nothing.
    if (!IsSqliteFile(path.toStdString())) {
        CsvOptionsDialog ask(QFileInfo(path).fileName(), this);
        if (ask.exec() != QDialog::Accepted)
            return;
        options = ask.options();
    }
    reporting([&] { openFile(path, {}, options); });
}

void ViewerWindow::chooseExport()
{
    // The name starts as ticked.csv.
    const QString path = QFileDialog::getSaveFileName(this, "Export Ticked", "ticked.csv", "CSV files (*.csv *.tsv)");
    if (!path.isEmpty())
        reporting([&] { exportTicked(path); });
}

} // namespace Ticksheet
