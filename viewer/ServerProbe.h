// Whether a PostgreSQL server answers and takes the connection's password,
// learnt with libpq's own connection that waits without blocking: Qt's
// driver connects in one blocking call, which no Cancel can stop.
#pragma once

#include "Connection.h"
#include "Progress.h"

namespace Ticksheet {

// How many seconds a server that does not answer is waited for when
// neither the connection nor PGCONNECT_TIMEOUT nor a service file gives
// connect_timeout.
constexpr int DefaultConnectTimeout = 10;

struct TServerAnswer {
    enum TOutcome {
        Connected,
        NeedsPassword,   // the server asks for one and libpq found none
        PasswordRefused, // the server refused the one given
        Failed,
    };
    TOutcome Outcome = Failed;
    QString Error; // what went wrong, libpq's message when it has one
    // The host, port, dbname and user that libpq used, its defaults and a
    // service file's settings included.
    TConnectionSettings Reached;
    // Whether libpq found a connect_timeout, in the settings, in
    // PGCONNECT_TIMEOUT or in a service file.
    bool TimeoutGiven = false;
};

// Connects to the server that Settings name, as libpq would for them, and
// lets the connection go again. A server that does not answer is given up
// after connect_timeout seconds (DefaultConnectTimeout without one; 0
// waits until Waiting cancels). Waiting is called about every 50 ms with
// -1; when it returns false, this throws ECancelled.
TServerAnswer ProbeServer(const TConnectionSettings& Settings, const TProgress& Waiting);

} // namespace Ticksheet
