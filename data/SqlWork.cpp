#include "SqlWork.h"

#include "FieldValues_p.h"

#include <QPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Ticksheet {

struct TSqlWork::TShared {
    QString Source;
    TDone Done;
    QPointer<QObject> Receiver;
    std::mutex Lock; // guards what follows
    std::condition_variable EndedChanged;
    bool Ended = false;
    bool Delivered = false; // Done has run, or will not
    bool Cancelled = false;
    QString Error;
    qint64 Backend = 0;        // the PostgreSQL server process of the job's connection
    sqlite3* Sqlite = nullptr; // the job's SQLite connection while it is open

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
        QMetaObject::invokeMethod(
            Receiver, [shared = FShared] { shared->Deliver(); }, Qt::QueuedConnection);
        return;
    }
    const QString name = Source.isEmpty() ? QString(QSqlDatabase::defaultConnection) : Source;
    FThread = std::thread([shared = FShared, name, job = std::move(Job)] {
        static std::atomic<quint64> works{0};
        const QString own = QString("ticksheet-work-%1").arg(++works);
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(name, own);
            error = Failure([&] {
                if (!db.open())
                    throw Vcl::EDatabaseError(ErrorText(db, db.lastError()));
                if (db.driver()->dbmsType() == QSqlDriver::SQLite) {
                    const QVariant handle = db.driver()->handle();
                    if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
                        std::lock_guard held(shared->Lock);
                        shared->Sqlite = *static_cast<sqlite3* const*>(handle.constData());
                    }
                } else if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
                    QSqlQuery pid = RunSql(db, "SELECT pg_backend_pid()");
                    if (pid.next()) {
                        std::lock_guard held(shared->Lock);
                        shared->Backend = pid.value(0).toLongLong();
                    }
                }
                {
                    std::lock_guard held(shared->Lock);
                    if (shared->Cancelled)
                        return;
                }
                job(db);
            });
            std::lock_guard held(shared->Lock);
            shared->Sqlite = nullptr;
        }
        QSqlDatabase::removeDatabase(own);
        shared->End(error);
        if (QObject* receiver = shared->Receiver)
            QMetaObject::invokeMethod(
                receiver, [shared] { shared->Deliver(); }, Qt::QueuedConnection);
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
    // A statement that starts after the database was asked to stop runs on,
    // so the request is made again until the job ends.
    while (!FShared->Ended) {
        if (FShared->Sqlite) {
            sqlite3_interrupt(FShared->Sqlite);
        } else if (const qint64 backend = FShared->Backend) {
            held.unlock();
            QSqlDatabase db = DatabaseNamed(FShared->Source);
            if (db.isOpen())
                QSqlQuery(db).exec("SELECT pg_cancel_backend(" + QString::number(backend) + ")");
            held.lock();
        }
        FShared->EndedChanged.wait_for(held, std::chrono::milliseconds(20));
    }
    held.unlock();
    if (FThread.joinable())
        FThread.join();
}

} // namespace Ticksheet
