#include "SqlWork.h"

#include "SqlHelpers_p.h"

#include <QPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace Ticksheet {

namespace {
// The job's error as text.
QString Failure(const std::function<void()>& Job)
{
    try {
        Job();
        return {};
    } catch (const Vcl::Exception& e) {
        return QString::fromStdString(e.Message());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

struct TSqlWork::TShared : std::enable_shared_from_this<TShared> {
    QString Source;
    TDone Done;
    QPointer<QObject> Receiver;
    std::mutex Lock; // guards what follows
    std::condition_variable EndedChanged;
    bool Ended = false;
    bool Delivered = false; // Done has run, or will not
    bool Cancelled = false;
    QString Error;
    qint64 Backend = 0;        // the PostgreSQL server process of the job's connection while it runs
    sqlite3* Sqlite = nullptr; // the job's SQLite connection while it runs
    // Of a job on a line: its cancels in flight, which the line waits for
    // before its next job.
    std::shared_ptr<std::atomic<int>> Cancelling;

    // Runs Done once, on the receiver's thread.
    void Deliver()
    {
        QString error;
        {
            std::lock_guard held(Lock);
            if (!Ended || std::exchange(Delivered, true))
                return;
            error = Error;
        }
        Done(error);
    }
    // Runs Job on Db unless cancelled, its statements stopped through
    // Connection or Server; returns its error.
    QString Run(QSqlDatabase& Db, const TJob& Job, sqlite3* Connection, qint64 Server)
    {
        {
            std::lock_guard held(Lock);
            if (Cancelled)
                return {};
            Sqlite = Connection;
            Backend = Server;
        }
        const QString error = Failure([&] { Job(Db); });
        std::lock_guard held(Lock);
        Sqlite = nullptr;
        Backend = 0;
        return error;
    }
    // Has Deliver run on the receiver's thread.
    void Tell()
    {
        if (QObject* receiver = Receiver)
            QMetaObject::invokeMethod(
                receiver, [shared = shared_from_this()] { shared->Deliver(); }, Qt::QueuedConnection);
    }
    void End(const QString& Failure)
    {
        {
            std::lock_guard held(Lock);
            Ended = true;
            Error = Failure;
        }
        EndedChanged.notify_all();
    }
};

namespace {

// The connection of this thread cloned from the connection Source, opened,
// with what stops its statements into Sqlite or Backend.
QString OpenOwn(const QString& Source, const QString& Own, sqlite3*& Sqlite, qint64& Backend)
{
    QSqlDatabase db =
        QSqlDatabase::cloneDatabase(Source.isEmpty() ? QString(QSqlDatabase::defaultConnection) : Source, Own);
    return Failure([&] {
        if (!db.open())
            throw Vcl::EDatabaseError(ErrorText(db, db.lastError()));
        if (db.driver()->dbmsType() == QSqlDriver::SQLite) {
            const QVariant handle = db.driver()->handle();
            if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
                Sqlite = *static_cast<sqlite3* const*>(handle.constData());
        } else if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
            QSqlQuery pid = RunSql(db, "SELECT pg_backend_pid()");
            if (pid.next())
                Backend = pid.value(0).toLongLong();
        }
    });
}

QString OwnName()
{
    static std::atomic<quint64> connections{0};
    return QString("ticksheet-work-%1").arg(++connections);
}

bool OwnConnectionOnly(const QSqlDatabase& Db)
{
    const QString file = Db.databaseName();
    return Db.driver()->dbmsType() == QSqlDriver::SQLite &&
           (file.isEmpty() || file == ":memory:" || Db.connectOptions().contains("QSQLITE_OPEN_URI"));
}

} // namespace

TSqlWork::TSqlWork(const QString& Source, TJob Job, QObject* Receiver, TDone Done)
    : FShared(std::make_shared<TShared>())
{
    FShared->Source = Source;
    FShared->Done = std::move(Done);
    FShared->Receiver = Receiver;
    QSqlDatabase source = DatabaseNamed(Source);
    if (OwnConnectionOnly(source)) {
        FShared->End(Failure([&] { Job(source); }));
        FShared->Tell();
        return;
    }
    FThread = std::thread([shared = FShared, job = std::move(Job)] {
        const QString own = OwnName();
        sqlite3* sqlite = nullptr;
        qint64 backend = 0;
        QString error = OpenOwn(shared->Source, own, sqlite, backend);
        if (error.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::database(own, false);
            error = shared->Run(db, job, sqlite, backend);
        }
        QSqlDatabase::removeDatabase(own);
        shared->End(error);
        shared->Tell();
    });
}

TSqlWork::~TSqlWork()
{
    Cancel();
}

bool TSqlWork::Finish(int Milliseconds)
{
    const std::shared_ptr<TShared> shared = FShared; // Done may destroy this work
    {
        std::unique_lock held(shared->Lock);
        if (!shared->EndedChanged.wait_for(held, std::chrono::milliseconds(Milliseconds),
                                           [&] { return shared->Ended; }))
            return false;
    }
    if (FThread.joinable())
        FThread.join();
    shared->Deliver();
    return true;
}

void TSqlWork::Cancel()
{
    std::unique_lock held(FShared->Lock);
    FShared->Delivered = FShared->Cancelled = true;
    if (!FThread.joinable() && !FShared->Cancelling)
        return; // run at once, or ended and joined
    // A statement that starts after the database was asked to stop runs on,
    // so the request is made again until the job ends.
    while (!FShared->Ended) {
        if (FShared->Sqlite) {
            sqlite3_interrupt(FShared->Sqlite);
        } else if (const qint64 backend = FShared->Backend) {
            const std::shared_ptr<std::atomic<int>> inFlight = FShared->Cancelling;
            if (inFlight)
                ++*inFlight;
            held.unlock();
            QSqlDatabase db = DatabaseNamed(FShared->Source);
            if (db.isOpen())
                QSqlQuery(db).exec("SELECT pg_cancel_backend(" + QString::number(backend) + ")");
            if (inFlight)
                --*inFlight;
            held.lock();
        } else {
            // Still connecting or waiting on its line, or past the job: it
            // ends without running, and its thread holds nothing of this.
            if (FThread.joinable())
                FThread.detach();
            return;
        }
        FShared->EndedChanged.wait_for(held, std::chrono::milliseconds(20));
    }
    held.unlock();
    if (FThread.joinable())
        FThread.join();
}

struct TSqlLine::TQueue {
    QString Source;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::pair<std::shared_ptr<TSqlWork::TShared>, TSqlWork::TJob>> Works;
    bool Stop = false;
    std::shared_ptr<std::atomic<int>> Cancelling = std::make_shared<std::atomic<int>>(0);
};

TSqlLine::TSqlLine(const QString& Source) : FQueue(std::make_shared<TQueue>())
{
    FQueue->Source = Source;
    if (OwnConnectionOnly(DatabaseNamed(Source)))
        return; // its works run at once
    FThread = std::thread([queue = FQueue] {
        const QString own = OwnName();
        sqlite3* sqlite = nullptr;
        qint64 backend = 0;
        const QString failed = OpenOwn(queue->Source, own, sqlite, backend);
        {
            QSqlDatabase db = QSqlDatabase::database(own, false);
            for (;;) {
                std::unique_lock held(queue->Lock);
                queue->Changed.wait(held, [&] { return queue->Stop || !queue->Works.empty(); });
                if (queue->Works.empty())
                    break;
                auto [shared, job] = std::move(queue->Works.front());
                queue->Works.pop_front();
                held.unlock();
                // A cancel of the job before must not reach this one.
                while (*queue->Cancelling > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                shared->End(failed.isEmpty() ? shared->Run(db, job, sqlite, backend) : failed);
                shared->Tell();
            }
        }
        QSqlDatabase::removeDatabase(own);
    });
}

TSqlLine::~TSqlLine()
{
    {
        std::lock_guard held(FQueue->Lock);
        FQueue->Stop = true;
        for (auto& [shared, job] : FQueue->Works) {
            std::lock_guard cancelled(shared->Lock);
            shared->Cancelled = true;
        }
    }
    FQueue->Changed.notify_all();
    if (FThread.joinable())
        FThread.join();
}

TSqlWork::TSqlWork(TSqlLine& Line, TJob Job, QObject* Receiver, TDone Done) : FShared(std::make_shared<TShared>())
{
    FShared->Source = Line.FQueue->Source;
    FShared->Done = std::move(Done);
    FShared->Receiver = Receiver;
    if (!Line.FThread.joinable()) {
        QSqlDatabase source = DatabaseNamed(FShared->Source);
        FShared->End(Failure([&] { Job(source); }));
        FShared->Tell();
        return;
    }
    FShared->Cancelling = Line.FQueue->Cancelling;
    {
        std::lock_guard held(Line.FQueue->Lock);
        Line.FQueue->Works.emplace_back(FShared, std::move(Job));
    }
    Line.FQueue->Changed.notify_all();
}

} // namespace Ticksheet
