/*
 * Connects to PostgreSQL with libpq's non-blocking start and drives PQconnectPoll itself, so the
 * caller's progress callback can cancel the wait and a deadline can end it. The settings become
 * null-terminated keyword and value arrays whose strings live in texts for the whole call. Once
 * the loop ends, the host, port, dbname and user libpq reached are copied, and the status and
 * error message choose the outcome. The unique_ptr's deleter finishes the connection on every
 * return and throw.
 */
#include "ServerProbe.h"

#include <QDeadlineTimer>

#include <libpq-fe.h>
#include <poll.h>

#include <memory>
#include <new>

namespace Ticksheet {

namespace {

struct TFinish {
    // Used as the deleter, so PQfinish runs also when ECancelled is thrown.
    void operator()(PGconn* Connection) const { PQfinish(Connection); }
};

// The value libpq holds for Keyword on Connection; empty when it has none.
QString OptionOf(PGconn* Connection, const char* Keyword)
{
    // PQconninfo's array is freed with PQconninfoFree when options goes; the loop stops at the
    // entry whose keyword is null.
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(Connection), &PQconninfoFree);
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o)
        if (qstrcmp(o->keyword, Keyword) == 0)
            return QString::fromLocal8Bit(o->val);
    return {};
}

} // namespace

TServerAnswer ProbeServer(const TConnectionSettings& Settings, const TProgress& Waiting)
{
    std::vector<QByteArray> texts;
    for (const auto& [key, value] : Settings)
        texts.insert(texts.end(), {key.toLocal8Bit(), value.toLocal8Bit()});
    std::vector<const char*> keywords, values;
    // The pointers are taken only once texts has stopped growing, so no reallocation moves the
    // bytes they point to.
    for (std::size_t i = 0; i < texts.size(); i += 2) {
        keywords.push_back(texts[i].constData());
        values.push_back(texts[i + 1].constData());
    }
    // libpq reads both arrays up to a null keyword.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The 0 keeps a dbname value from being expanded as a connection string.
    const std::unique_ptr<PGconn, TFinish> connection(PQconnectStartParams(keywords.data(), values.data(), 0));
    // A null PGconn means libpq could not allocate one.
    if (!connection)
        throw std::bad_alloc();
    PGconn* c = connection.get();
    TServerAnswer answer;
    const QString timeout = OptionOf(c, "connect_timeout");
    answer.TimeoutGiven = !timeout.isEmpty();
    // As libpq reads it: none or 0 waits for ever, and it waits at least 2 seconds.
    const int seconds = answer.TimeoutGiven ? timeout.toInt() : DefaultConnectTimeout;
    // E.g. connect_timeout=1 waits 2 seconds, 15 waits 15, 0 waits until Waiting cancels; without
    // one, DefaultConnectTimeout seconds.
    const QDeadlineTimer deadline =
        seconds > 0 ? QDeadlineTimer(std::max(seconds, 2) * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
    // The loop libpq's documentation gives for PQconnectPoll, which never blocks.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(c) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        // The socket is waited on for reading or writing as the last poll state asks.
        pollfd socket{PQsocket(c), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // A negative socket, and a poll error of -1, count as ready, so PQconnectPoll is called
        // and reports the failure; otherwise poll waits at most 50 ms, which paces the Waiting
        // calls.
        const bool ready = socket.fd < 0 || ::poll(&socket, 1, 50) != 0;
        // Cancelling is checked before the deadline, so a cancel at the last moment wins over a
        // time-out.
        if (Waiting && !Waiting(-1))
            throw ECancelled();
        if (deadline.hasExpired()) {
            answer.Error = QString("the server did not answer within %1 seconds").arg(std::max(seconds, 2)) +
                           (answer.TimeoutGiven ? " (its connect_timeout)" : "; connect_timeout=SECONDS waits longer");
            return answer;
        }
        if (ready)
            state = PQconnectPoll(c);
    }
    // Read even when the connection failed, so a password prompt can name the host and user that
    // libpq tried.
    const std::pair<const char*, char* (*)(const PGconn*)> reached[] = {
        {"host", PQhost}, {"port", PQport}, {"dbname", PQdb}, {"user", PQuser}};
    for (const auto& [keyword, value] : reached)
        answer.Reached.emplace_back(keyword, QString::fromLocal8Bit(value(c)));
    if (PQstatus(c) == CONNECTION_OK) {
        answer.Outcome = TServerAnswer::Connected;
        return answer;
    }
    answer.Error = QString::fromLocal8Bit(PQerrorMessage(c)).trimmed();
    // A missing password is tested first; a refused one is told only by libpq's message text, and
    // any other failure stays Failed.
    if (PQconnectionNeedsPassword(c))
        answer.Outcome = TServerAnswer::NeedsPassword;
    else if (PQconnectionUsedPassword(c) && answer.Error.contains("password authentication failed"))
        answer.Outcome = TServerAnswer::PasswordRefused;
    return answer;
}

} // namespace Ticksheet
