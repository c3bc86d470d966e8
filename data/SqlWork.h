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
    // Cancels the work.
    ~TSqlWork();
    TSqlWork(const TSqlWork&) = delete;
    TSqlWork& operator=(const TSqlWork&) = delete;

    // Waits up to Milliseconds for the job to end; once it has, runs Done
    // (unless it has run) and returns true.
    bool Finish(int Milliseconds);
    // Stops the job's statement and waits for its thread; Done does not run.
    void Cancel();

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};

} // namespace Ticksheet
