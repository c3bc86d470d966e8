// A database table read as it is shown: windows of rows by key order.
#pragma once

#include "DB.h"
#include "Progress.h"

#include <QString>

#include <functional>
#include <memory>

class QSqlDatabase;

namespace Ticksheet {

class TFieldStatistics;
class TSqlLine;
class TSqlWork;

/// \brief A dataset over a database table that holds the rows shown, not
/// the table.
///
/// The table needs a primary key of one integer column. Opening reads the
/// key's least and greatest values and the first window of rows; the
/// record count comes from the database's count(*), which runs on a
/// connection of its own once the event loop runs again (the first screen
/// painted), beside the window reads: until it answers, the count is the
/// keys' span, which it is for a table whose keys have no gaps. A table
/// that fits the first window is counted by it. Records are read a window at a time, after or before the rows at
/// hand by the key (and the sort's column), and a few thousand of them are
/// kept; a jump to a record far from them reads the key it has when the
/// keys have no gaps, else reads past the nearest of the marks the
/// database found for the order shown (the row at every 1,024th place, one
/// pass over the rows after each sort and filter), leaving out fewer rows
/// than that.
///
/// Work that reads the whole table runs on a connection of its own and can
/// be stopped (PostgreSQL's cancel request, SQLite's interrupt): the count,
/// a sort's or a filter's first window and marks (the rows show blank till
/// the first window comes, a filter's count is its first window till the
/// marks count it, and a far jump before the marks waits for them), the
/// figures of FiguresReady and the deletion. OnWorkDone tells when such
/// work has ended.
///
/// A bookmark is the record's key, so that those of consecutive keys are
/// consecutive: select-all ticks every shown key as a few runs
/// (ShownBookmarkRuns), the figures of ticked runs are the database's own
/// (Figures), and deleting them deletes ranges of keys, each statement
/// checked to delete every key of its range (DeleteBookmarkRuns), in one
/// transaction that a refusal or a cancel (OnProgress) takes back whole.
///
/// The database sorts (ORDER BY the column, then the key; Null first
/// ascending, last descending; text as the database collates it) and
/// filters: FilterByText keeps the rows where the text of a value of the
/// fields given contains the text, without regard to ASCII case
/// (PostgreSQL's ILIKE, SQLite's LIKE), the text bound as a parameter.
///
/// A field's type is its column's: integers ftLargeint, booleans
/// ftInteger, floating point ftFloat, dates and times ftDateTime,
/// PostgreSQL's NUMERIC(p, k) of p up to 18 digits ftFMTBcd of scale k,
/// the rest (a BLOB as TSqlDataSet shows it) ftWideString. A value that
/// its column's type cannot hold (SQLite's text in an integer column) is
/// Null.
class TSqlWindowDataSet : public Vcl::TDataSet {
    Q_OBJECT

public:
    /// The rows a window read fetches.
    static constexpr int Window = 256;
    /// The most rows kept.
    static constexpr int MostKept = 16 * Window;

    /// A closed dataset on Qt's default connection, owned by \a AOwner.
    Q_INVOKABLE explicit TSqlWindowDataSet(Vcl::TComponent* AOwner);
    /// Closes, after the database's count has ended.
    ~TSqlWindowDataSet() override;

    /// Whether the table \a Table of \a Database can be read in windows
    /// and spans more than \a Rows keys: a primary key of one integer
    /// column.
    static bool Suits(QSqlDatabase& Database, const QString& Table, qint64 Rows);

    /// \name What is shown
    ///@{

    /// The QSqlDatabase connection's name (empty for the default one) and
    /// the table shown, by the name TableNames gives it once open.
    const QString& ConnectionName() const { return FConnectionName; }
    void SetConnectionName(const QString& Value);
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& Value);
    ///@}

    /// Whether the database's count has answered, and the filter's (see the class).
    bool CountKnown() const;
    /// Waits for the database's count (starting it if it has not started), and shows it.
    void WaitForCount();
    /// Waits for the count, the rows of a sort or a filter and the figures
    /// asked for, and shows them.
    void WaitForWork();
    /// Called on this thread when work of the database on a connection of
    /// its own has ended and its answer is shown (see the class).
    void SetOnWorkDone(std::function<void()> Value);
    /// Asked during a deletion, which runs on a connection of its own, with
    /// 0 at its start, -1 every 50 ms while it runs and 1 at its end (also
    /// when it failed or was cancelled); returning false stops it, takes back
    /// what it deleted and raises ECancelled.
    void SetOnProgress(TProgress Value);
    /// The rows of the table that the filter (FilterByText) leaves out, once
    /// the count has answered; 0 without a filter.
    qint64 HiddenByFilter() const;
    /// The records held in memory now.
    int RecordsKept() const;

    /// Adds the figures of \a Field over the records of the bookmarks in
    /// \a Runs, as the database works them out, to \a Into.
    void Figures(const Vcl::TField& Field, std::span<const Vcl::TBookmarkRun> Runs, TFieldStatistics& Into) const;
    /// Figures as a connection of their own works them out: adds them to
    /// \a Into and returns true once they have come; else starts them
    /// (stopping figures of other rows or another field), waits a moment
    /// for them, and returns false; OnWorkDone tells when they come.
    /// Raises the database's error.
    bool FiguresReady(const Vcl::TField& Field, std::span<const Vcl::TBookmarkRun> Runs, TFieldStatistics& Into);
    /// Stops the figures that FiguresReady started.
    void CancelFigures();

    /// \name Work the database does
    ///@{

    /// The ticks as runs of keys, their deletion by ranges of keys, and the
    /// filter as SQL (see the class).
    bool ShownBookmarkRuns(std::vector<Vcl::TBookmarkRun>& Runs) const override;
    bool DeleteBookmarkRuns(std::span<const Vcl::TBookmarkRun> Runs) override;
    bool FilterByText(const std::string& Text, std::span<const int> Fields) override;
    std::vector<Vcl::TBookmarkRun> ShownAmong(std::span<const Vcl::TBookmarkRun> Runs) const override;
    ///@}

protected:
    /// \name Storage
    ///@{

    /// The storage operations TDataSet calls, over the windows of rows.
    std::vector<Vcl::TFieldDef> InternalOpen() override;
    void InternalClose() override;
    int InternalRecordCount() const override;
    Vcl::TBookmark InternalBookmark(int Index) const override;
    int InternalBookmarkIndex(Vcl::TBookmark Value) const override;
    void InternalDelete(int Index) override { InternalDeleteRecords({&Index, 1}); }
    void InternalDeleteRecords(std::span<const int> Storage) override;
    void InternalAppend(std::span<const Vcl::TFieldValue> Values) override;
    Vcl::TFieldData InternalFieldData(int Index, int FieldIndex) const override;
    bool InternalSort(int FieldIndex, bool Descending) override;
    ///@}

private:
    struct TState;
    void CheckClosed(const char* What) const;
    // Starts the database's count on a connection of its own.
    void StartCount();
    void CountArrived(qint64 Counted);
    // Drops the rows kept (KeepFirst: but those from the first, which are
    // at their places) and, unless the rows shown are in key order and
    // dense, starts reading their first window and then their marks.
    void StartFinding(bool KeepFirst = false);
    // Starts the marks once the first window is kept (or shows why it is not).
    void FirstFound(const QString& Error);
    // Shows the answer of work of the database; from the event loop when it
    // came to FStarting.
    void Changed();
    // Deletes the rows of the keys in Runs in one transaction; raises, having
    // deleted none, when the database refuses, a key is not found or
    // OnProgress cancels.
    void DeleteKeys(std::span<const Vcl::TBookmarkRun> Runs);

    QString FConnectionName;
    QString FTableName;
    std::unique_ptr<TState> FState;
    std::unique_ptr<TSqlLine> FFiguresLine; // a connection kept for the figures
    std::unique_ptr<TSqlWork> FCount, FFinding, FFigures;
    std::function<void()> FOnWorkDone;
    TProgress FOnProgress;
    // Set while the work's starter waits for it, which then shows its answer.
    bool FStarting = false;
};

} // namespace Ticksheet
