#include "ViewerWindow.h"

#include "CheckGrid.h"
#include "Connection.h"
#include "CsvFile.h"
#include "FieldStatistics.h"
#include "FieldValues_p.h"
#include "ReadingTools.h"
#include "ServerProbe.h"
#include "SqlDataSet.h"
#include "Ticksheet.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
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
    TColumnWatch(QWidget* Grid, std::function<void()> Changed) : QObject(Grid), FChanged(std::move(Changed))
    {
        Grid->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* E) override
    {
        if (E->type() == QEvent::KeyPress || E->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, FChanged); // once the grid has acted on it
        return false;
    }

private:
    std::function<void()> FChanged;
};

// Throws the message that tells what Info is when it is no file to open.
void CheckIsFile(const QFileInfo& Info)
{
    if (Info.isDir())
        throw EDatabaseError("Cannot open '" + Info.filePath().toStdString() + "': it is a folder, not a file");
    if (!Info.isFile())
        throw EDatabaseError("Cannot open '" + Info.filePath().toStdString() + "': there is no such file");
}

} // namespace

ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent), FGrid(new CheckGrid), FStatus(new QLabel), FFilter(new QLineEdit)
{
    setWindowTitle("Ticksheet View");
    FGrid->setAccessibleName("Table");
    FGrid->setSortingEnabled(true);
    // Ticks stay while the user reads: only the ticking gestures and Escape change them.
    FGrid->setKeepChecksOnMove(true);
    FGrid->ticksheet()->Widget()->installEventFilter(this);
    FFilter->setPlaceholderText("Filter (Ctrl+F)");
    FFilter->setAccessibleName("Filter");
    FFilter->setClearButtonEnabled(true);
    FFilter->installEventFilter(this);
    // Typing goes on while the rows are filtered: the filter follows once it pauses.
    auto* typing = new QTimer(this);
    typing->setSingleShot(true);
    typing->setInterval(FilterDelayMs);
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
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Open...", QKeySequence::Open, this, &ViewerWindow::chooseFile);
    file->addAction("&Export Ticked...", QKeySequence("Ctrl+E"), this, &ViewerWindow::chooseExport);
    file->addSeparator();
    file->addAction("&Quit", QKeySequence::Quit, this, &QWidget::close);
    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addAction("&Copy", QKeySequence::Copy, this, [this] { reporting([this] { copyTicked(); }); });
    edit->addAction("Select &All", QKeySequence::SelectAll, FGrid, &CheckGrid::checkAll);
    // Ctrl+Delete stays the grid's own key.
    edit->addAction("&Delete Ticked", this, &ViewerWindow::deleteTicked);
    edit->addSeparator();
    edit->addAction("&Sort by Current Column", QKeySequence("Ctrl+Shift+S"), this, [this] {
        const TTicksheet& t = *FGrid->ticksheet();
        reporting([&] { FGrid->ticksheet()->SortStep(t.Col() - t.IndicatorOffset()); });
    });
    edit->addAction("&Filter", QKeySequence::Find, this, [this] {
        // Focus first, then the selection: a screen reader that hears the
        // caret move in a field before its focus takes it there silently.
        FFilter->setFocus(Qt::OtherFocusReason);
        FFilter->selectAll();
    });
    FReading = new ReadingTools(this, FGrid, layout);
    connect(FReading, &ReadingTools::filtered, this, &ViewerWindow::updateStatus);
    connect(FGrid, &CheckGrid::checkedRowsChanged, this, &ViewerWindow::updateStatus);
    // The figures are those of the current column, not of the current row.
    new TColumnWatch(FGrid->ticksheet()->Widget(), [this] {
        if (FGrid->ticksheet()->Col() != FStatusColumn)
            updateStatus();
    });
    updateStatus();
    resize(800, 560);
    // The keyboard starts in the table: Space ticks, where in the filter field it would filter.
    FGrid->setFocus();
}

ViewerWindow::~ViewerWindow()
{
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

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the filter field clears it and shows every row at once.
    // The status bar tells how many ticks an Escape in the table took off.
    if (watched == FGrid->ticksheet()->Widget() && event->type() == QEvent::KeyPress)
        FEscapeUnticked = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape ? FGrid->checkedCount() : 0;
    if (watched == FFilter && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !FFilter->text().isEmpty()) {
        FFilter->clear();
        applyFilter({});
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

TProgress ViewerWindow::progress(const QString& What)
{
    FLoading = std::make_unique<QProgressDialog>(What, "Cancel", 0, 1000, this);
    FLoading->setWindowTitle("Ticksheet View");
    FLoading->setWindowModality(Qt::WindowModal);
    FLoading->setMinimumDuration(500);
    FLoading->setValue(0);
    return [this](double Done) {
        if (Done < 0)
            FLoading->setMaximum(0); // a busy bar: the whole is not known
        else
            FLoading->setValue(int(Done * 1000));
        QCoreApplication::processEvents();
        return !FLoading->wasCanceled();
    };
}

TProgress ViewerWindow::deletionProgress()
{
    return [this, step = TProgress()](double Done) mutable {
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
        Action();
    } catch (const ECancelled&) {
        // The user asked for it; the table shown stays.
    } catch (const std::exception& e) {
        QMessageBox::warning(this, "Ticksheet View", QString::fromStdString(e.what()));
    }
}

void ViewerWindow::openFile(const QString& path, const QString& table)
{
    const QFileInfo info(path);
    CheckIsFile(info);
    const QString suffix = info.suffix().toLower();
    if (suffix == "csv" || suffix == "tsv" || suffix == "txt") {
        auto owner = std::make_unique<TComponent>(nullptr);
        auto* data = new TClientDataSet(owner.get());
        const TFinally done([this] { FLoading.reset(); });
        LoadCsv(*data, path.toStdString(), suffix == "tsv" ? '\t' : 0, progress("Opening " + info.fileName()));
        showData(std::move(owner), data, info.fileName(), {});
        return;
    }
    openDatabase("QSQLITE", path, table);
}

void ViewerWindow::openDatabase(const QString& driver, const QString& connection, const QString& table)
{
    static int connections = 0;
    const QString name = QString("ticksheet-view-%1").arg(++connections);
    std::unique_ptr<TComponent> owner;
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (!db.isValid())
            throw EDatabaseError("There is no Qt SQL driver '" + driver.toStdString() + "'; installed are " +
                                 QSqlDatabase::drivers().join(", ").toStdString());
        // What the title and the messages name the database by: never its password.
        QString source;
        if (driver == "QSQLITE") {
            CheckIsFile(QFileInfo(connection));
            db.setDatabaseName(connection);
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=500"); // a locked file says so soon
            source = QFileInfo(connection).fileName();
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
        owner = std::make_unique<TComponent>(nullptr);
        auto* data = new TSqlDataSet(owner.get());
        data->SetConnectionName(name);
        data->SetTableName(table.isEmpty() ? tables.first() : table);
        const TFinally done([this] { FLoading.reset(); });
        data->SetOnProgress(progress("Opening " + data->TableName()));
        data->Open();
        data->SetOnProgress(deletionProgress());
        showData(std::move(owner), data, data->TableName() + " - " + source, name);
    } catch (...) {
        owner.reset();
        QSqlDatabase::removeDatabase(name);
        throw;
    }
}

QString ViewerWindow::connectServer(QSqlDatabase& Db, const QString& Connection)
{
    TConnectionSettings settings = ParseConnectionString(Connection);
    for (;;) {
        TServerAnswer answer;
        {
            const TFinally done([this] { FLoading.reset(); });
            answer = ProbeServer(settings, progress("Connecting to " + DescribeConnection(settings) + "..."));
        }
        if (answer.Outcome == TServerAnswer::Connected) {
            // The server answered: Qt's driver connects at once, and gives up in time if it stops answering.
            if (!answer.TimeoutGiven)
                settings.emplace_back("connect_timeout", QString::number(DefaultConnectTimeout));
            ApplyConnectionSettings(Db, settings);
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
                            const QString& Connection)
{
    FGrid->setDataSet(DataSet);
    FOwner.swap(Owner);
    FDataSet = DataSet;
    Owner.reset(); // the dataset shown before
    if (!FConnection.isEmpty())
        QSqlDatabase::removeDatabase(FConnection);
    FConnection = Connection;
    FReading->tableChanged();
    setWindowTitle(Title + " - Ticksheet View");
    updateStatus();
}

QString ViewerWindow::statusText() const
{
    if (!FDataSet || !FDataSet->Active())
        return "No table: File > Open... opens a CSV or SQLite file";
    const TBookmarkList& ticked = *FGrid->ticksheet()->SelectedRows();
    QString text = QString("%1 of %2 ticked").arg(ticked.Count()).arg(FDataSet->RecordCount());
    if (FEscapeUnticked > 0 && ticked.Count() == 0)
        text += QString(" (Escape unticked %1)").arg(FEscapeUnticked);
    if (FDataSet->Filtered())
        text +=
            QString(" (%1 rows hidden by the filter)").arg(FDataSet->StorageRecordCount() - FDataSet->RecordCount());
    if (const QString filters = FReading->columnFilters(); !filters.isEmpty())
        text += "    " + filters;
    const TTicksheet& t = *FGrid->ticksheet();
    const int column = t.Col() - t.IndicatorOffset();
    const TField* field = column >= 0 && column < t.ColumnCount() ? t.ColumnField(column) : nullptr;
    if (field && TFieldStatistics::IsNumeric(field->DataType()) && ticked.Count() > 0) {
        TFieldStatistics figures(*field);
        {
            const TBookmark current = FDataSet->Bookmark();
            const TDisableControlsGuard quiet(*FDataSet);
            const TFinally back([&] { FDataSet->GotoBookmark(current); });
            for (int i = 0; i < ticked.Count(); ++i) {
                FDataSet->GotoBookmark(ticked.Items(i));
                figures.Add();
            }
        }
        if (figures.Count() > 0)
            text += QString("    %1: sum %2, mean %3, min %4, max %5")
                        .arg(QString::fromStdString(field->FieldName()), QString::fromStdString(figures.Sum()),
                             QString::fromStdString(figures.Mean()), QString::fromStdString(figures.Min()),
                             QString::fromStdString(figures.Max()));
    }
    if (const auto* sql = qobject_cast<const TSqlDataSet*>(FDataSet); sql && !sql->CanModify())
        text += "    read-only: " + QString::fromStdString(sql->ReadOnlyReason());
    return text;
}

void ViewerWindow::applyFilter(const QString& text)
{
    reporting([&] { FGrid->setFilterText(text); });
    updateStatus();
}

void ViewerWindow::updateStatus()
{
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
    SaveCsv(*FDataSet, path.toStdString(), path.endsWith(".tsv", Qt::CaseInsensitive) ? '\t' : ',',
            FGrid->ticksheet()->SelectedRows());
}

void ViewerWindow::deleteTicked()
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
    QApplication::sendEvent(FGrid->ticksheet()->Widget(), &press);
}

void ViewerWindow::chooseFile()
{
    const QString path =
        QFileDialog::getOpenFileName(this, "Open", {}, "Tables (*.csv *.tsv *.txt *.sqlite *.db);;All files (*)");
    if (!path.isEmpty())
        reporting([&] { openFile(path); });
}

void ViewerWindow::chooseExport()
{
    const QString path = QFileDialog::getSaveFileName(this, "Export Ticked", "ticked.csv", "CSV files (*.csv *.tsv)");
    if (!path.isEmpty())
        reporting([&] { exportTicked(path); });
}

} // namespace Ticksheet
