// The viewer's main window: a table of a CSV file or a database in a
// check-box grid, with the ticked rows' count and figures in the status
// bar.
#pragma once

#include "CsvFile.h"
#include "Progress.h"

#include <QMainWindow>
#include <QString>

#include <exception>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QSqlDatabase;

namespace Vcl {
class TComponent;
class TDataSet;
} // namespace Vcl

namespace Ticksheet {

class CheckGrid;
class CsvLoader;
class FileChangeNote;
class LongWork;
class RecentFiles;
class TableList;
class ReadingTools;

class ViewerWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Shows an SQLite file (its first table, or Table), told by its first
    // bytes, or else a CSV file read with Options (a .tsv or .tab file
    // separated by tabs unless they say otherwise); readNote() then says
    // how it was read. Throws Vcl::EDatabaseError with a message to show,
    // or ECancelled when the user cancelled a long load; the table shown
    // before then stays. A database load of more than half a second shows
    // its progress with a Cancel button. A large CSV file shows its first
    // rows at once and the rest comes in the background (see loader()).
    void openFile(const QString& path, const QString& table = {}, const TCsvOptions& options = {});
    // How the CSV file shown was read, as the status bar says it: its
    // encoding, separator, title line and decimal mark, and its long lines.
    QString readNote() const;
    // Shows Table of the database a Qt SQL driver (QPSQL, QSQLITE, ...)
    // reaches with Connection: a connection string as libpq reads it
    // ("host=... port=... dbname=... user=...", see Connection.h) for a
    // server, a file's path for SQLite. A PostgreSQL server is reached
    // first without blocking, with a dialog past half a second whose Cancel
    // stops the wait (ECancelled), and given up after its connect_timeout
    // (DefaultConnectTimeout seconds without one); a server that asks for a
    // password libpq did not find, or refuses it, gets one from a password
    // dialog. The title and the messages
    // name the database, its host, port and user, never the password.
    void openDatabase(const QString& driver, const QString& connection, const QString& table);

    CheckGrid* grid() const;
    // Go to row, find, column filters, summaries and the frozen first column.
    ReadingTools* reading() const { return FReading; }
    // The field above the grid whose text filters the rows, once typing
    // pauses for FilterDelayMs; Ctrl+F goes to it, Escape clears it.
    QLineEdit* filterField() const;
    static constexpr int FilterDelayMs = 200;
    // "N of M ticked" (after Escape unticked some, how many), the column
    // filters, and for a numeric current column the sum, mean, minimum and
    // maximum of its ticked values.
    QString statusText() const;
    // The ticked rows (the current one when none is ticked) to the
    // clipboard, as tab-separated text and as an HTML table.
    void copyTicked();
    // The ticked rows to a CSV file; many of them of a table in memory on
    // a thread of their own (see longWork), the file written once all are.
    void exportTicked(const QString& path);
    // Deletes the ticked rows (or the current one) as Ctrl+Delete does,
    // asking first with the count and the table; nothing for a table
    // shown read-only.
    void deleteTicked();
    // Writes the CSV file shown, with its separator, to Path (its own
    // when empty): aside and renamed over it, every row in the file's
    // order, the cells not changed as the file held them. Throws
    // Vcl::EDatabaseError with a message to show.
    void saveFile(const QString& path = {});
    // Whether the CSV file shown has changes not saved.
    bool isModified() const;
    // Shows the table Table (as TableNames names it) of the database shown.
    void openTable(const QString& Table);
    // Reads the file or the table shown again (View > Reload, F5).
    void reload();
    // File > Open Database...: a server's connection fields, then its first table.
    void chooseDatabase();
    // The list of the tables of the database shown.
    TableList* tableList() const;
    // The filter, sort or export of a big table in memory running on other
    // threads, with its progress and Cancel in the status bar.
    LongWork* longWork() const { return FWork; }
    // The background load of the CSV file shown, while there is one and
    // after it stopped before the file's end; null otherwise.
    CsvLoader* loader() const { return FLoader.get(); }
    // Whether the rest of a CSV file is being read.
    bool isLoading() const;
    // Stops the load of the CSV file shown (the status bar's Cancel, Escape
    // in the table), keeping the rows read.
    void stopLoading();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks first when the file has changes not saved.
    void closeEvent(QCloseEvent* event) override;

private:
    // Sets Db up for the PostgreSQL server Connection names once it
    // answers, asking for a password while it refuses the one it has;
    // returns how the title names the database.
    QString connectServer(QSqlDatabase& Db, const QString& Connection);
    // Shows Table of the database that the Qt SQL connection Connection of
    // Driver reaches, Source: the file's absolute path, or the server.
    void showTable(const QString& Connection, const QString& Driver, const QString& Source, const QString& Table);
    // Source: the file's absolute path, or the server, by which (and the
    // table) the column widths are remembered; Driver: empty for a CSV file.
    void showData(std::unique_ptr<Vcl::TComponent> Owner, Vcl::TDataSet* DataSet, const QString& Title,
                  const QString& Connection, const QString& Driver, const QString& Source);
    void updateStatus();
    // A load's news: rows came, or it ended.
    void loadProgressed();
    void loadFinished();
    // Turns off what waits for the whole file (sorting, filtering,
    // deleting, saving, editing) while it is read, and back on.
    void setLoadingControls(bool Loading);
    void applyFilter(const QString& text);
    void chooseFile();
    void chooseExport();
    void chooseSave();
    // Asks what to do with changes not saved: true to go on (saved or
    // discarded), false to stay.
    bool settleChanges();
    // The CSV file shown; empty for a database.
    QString csvFile() const;
    // What a load tells of its progress, to a dialog that shows after
    // half a second.
    TProgress progress(const QString& What);
    // What a deletion of ticked rows from a database tells of its
    // progress, to such a dialog from its start to its end.
    TProgress deletionProgress();
    // Runs Action, showing its error in a message box.
    template <class F> void reporting(F&& Action);
    // Shows what long work on other threads threw, as reporting does.
    void reportFault(std::exception_ptr Fault);
    // Starts the sort a click on Column's title asks for on another thread
    // when the table is big and in memory, and says whether it did.
    bool sortInBackground(int Column);

    CheckGrid* FGrid;
    QLabel* FStatus;
    QLabel* FReadNote;
    QLineEdit* FFilter;
    std::unique_ptr<Vcl::TComponent> FOwner; // the dataset shown
    Vcl::TDataSet* FDataSet = nullptr;
    QString FConnection;                       // the Qt SQL connection the dataset reads, removed with it
    std::unique_ptr<QProgressDialog> FLoading; // while a load goes on
    int FStatusColumn = -1;                    // the grid column the status bar's figures are of
    char FCsvSeparator = ',';                  // the CSV file's separator
    QString FFile;                             // the file shown; empty for a server
    QString FSource;                           // the file or server shown, as showData had it
    QString FDriver;                           // the Qt SQL driver of FConnection
    QAction* FDelete;                          // Edit > Delete Ticked, off for a table shown read-only
    TableList* FTables;
    RecentFiles* FRecent;
    FileChangeNote* FChanged;
    ReadingTools* FReading;
    int FEscapeUnticked = 0; // the ticks the last key, an Escape, took off
    LongWork* FWork;
    std::unique_ptr<CsvLoader> FLoader;
    QPushButton* FCancelLoad; // stops the load
    mutable QString FFigures; // the figures last worked out, kept while rows come ticked
};

} // namespace Ticksheet
