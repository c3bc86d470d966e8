// A PostgreSQL connection's settings, read as libpq reads them, and handed
// to Qt's PostgreSQL driver.
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QSqlDatabase;

namespace Ticksheet {

/// A connection's settings in the order given: libpq's keywords (host,
/// port, dbname, user, password, connect_timeout, sslmode, service, ...)
/// with their values.
using TConnectionSettings = std::vector<std::pair<QString, QString>>;

/// \brief Reads a connection string as libpq does.
///
/// Either keyword=value settings separated by spaces, with spaces allowed
/// around '=', a value in single quotes when it holds spaces or is empty, a
/// backslash taking the character after it as it is (\\' and \\\\); or a
/// URI, postgresql://user:password\@host:port,host2:port2/dbname?keyword=value,
/// its parts percent-encoded. The keywords are not checked here: libpq
/// refuses one it does not know when the connection opens. Throws
/// Vcl::EDatabaseError saying what is wrong; the message quotes no value,
/// so that no piece of a password shows.
TConnectionSettings ParseConnectionString(const QString& Connection);

/// The value of \a Keyword, the last one when it is given twice (libpq
/// takes the last); empty when it is not given.
QString SettingValue(const TConnectionSettings& Settings, const QString& Keyword);

/// The connection as a window title or a message names it: user\@host:port/dbname,
/// each of them when given, and the service; never the password.
QString DescribeConnection(const TConnectionSettings& Settings);

/// \a Connection with its password cut out, for the command line that the
/// process list shows; nullopt when it holds no password. When it does not
/// read as a connection string, all from its first password on is cut
/// (an unquoted password=two words goes whole).
std::optional<QString> WithoutPassword(const QString& Connection);

/// \brief Sets up \a Database, of Qt's PostgreSQL driver, from \a Settings.
///
/// Host, port, dbname, user and password go through its setters, which
/// quote them for libpq whatever they hold; the other settings become its
/// connect options, which the driver hands to libpq as they are. A setting
/// left out (or empty) stays out, so that libpq finds it as it does for psql: the
/// password in PGPASSWORD, the password file (~/.pgpass) or a service file,
/// the rest in its PG* environment variables and defaults. Throws
/// Vcl::EDatabaseError for a ';' in a connect option's value, which the
/// driver would turn into a space.
void ApplyConnectionSettings(QSqlDatabase& Database, const TConnectionSettings& Settings);

/// ApplyConnectionSettings on ParseConnectionString(\a Connection).
void ApplyConnectionString(QSqlDatabase& Database, const QString& Connection);

} // namespace Ticksheet
