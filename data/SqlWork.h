// Statements run on a thread of their own, on a connection of their own,
// that the database can be asked to stop. Library use only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class QSqlDatabase;

namespace Ticksheet {

class TSqlLine;

// Runs a job of statements on a thread of its own, on a connection cloned
// from one of the calling thread's (Qt's connections are each a thread's),
// and tells the calling thread when it has ended. A database that only its
// own connection reaches (SQLite in memory) runs the job on that connection
// at once. Cancel stops the statement running with the database's own
// means: PostgreSQL's pg_cancel_backend from the calling thread's
// connection, SQLite's sqlite3_interrupt on the job's.
class TSqlWork {
public:
    // Job runs with the connection it is given; what it raises is its error.
    using TJob = std::function<void(QSqlDatabase& Db)>;
    // Told the job's error ("" when it ended well) on Receiver's thread.
    using TDone = std::function<void(const QString& Error)>;

    // Starts Job on a connection cloned from the connection Source ("" for
    // Qt's default one); Done runs once it has ended, from Receiver's event
    // loop or from Finish, unless the work is cancelled first.
    TSqlWork(const QString& Source, TJob Job, QObject* Receiver, TDone Done);
    // The same on the connection of Line, after the works before on it.
    TSqlWork(TSqlLine& Line, TJob Job, QObject* Receiver, TDone Done);
    // Cancels the work.
    ~TSqlWork();
    TSqlWork(const TSqlWork&) = delete;
    TSqlWork& operator=(const TSqlWork&) = delete;

    // Waits up to Milliseconds for the job to end; once it has, runs Done
    // (unless it has run) and returns true.
    bool Finish(int Milliseconds);
    // Stops the job's statement and waits for its thread (a job not yet
    // started is dropped, and its thread left to end by itself); Done does
    // not run.
    void Cancel();

private:
    friend class TSqlLine;
    struct TShared;
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};

// A thread with a connection of its own, cloned from one of the calling
// thread's, that runs works (TSqlWork) one after another, so that works
// asked for often do not each wait for a connection (PostgreSQL's takes
// about 100 ms). A database that only its own connection reaches runs them
// at once.
class TSqlLine {
public:
    explicit TSqlLine(const QString& Source);
    // Drops the works that wait, and ends once the running one has.
    ~TSqlLine();
    TSqlLine(const TSqlLine&) = delete;
    TSqlLine& operator=(const TSqlLine&) = delete;

private:
    friend class TSqlWork;
    struct TQueue;
    std::shared_ptr<TQueue> FQueue;
    std::thread FThread;
};

} // namespace Ticksheet
