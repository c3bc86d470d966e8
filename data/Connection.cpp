#include "Connection.h"

#include "DB.h"

#include <QSqlDatabase>
#include <QStringList>

namespace Ticksheet {

using namespace Vcl;

namespace {

// The settings read, and where in the text each password was, to cut it out.
struct TParsed {
    TConnectionSettings Settings;
    std::vector<std::pair<qsizetype, qsizetype>> Passwords; // [from, to) in the text
};

[[noreturn]] void Fault(const QString& What)
{
    throw EDatabaseError(("In the connection string, " + What).toStdString());
}

// keyword=value settings, as libpq's conninfo_parse reads them.
TParsed ParseKeywords(const QString& Text)
{
    TParsed parsed;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < n && Text[i].isSpace())
            ++i;
    };
    // The character after a backslash is taken as it is.
    const auto take = [&](QString& Value) {
        if (Text[i] == '\\')
            ++i;
        if (i < n)
            Value += Text[i++];
    };
    for (;;) {
        skipSpaces();
        if (i == n)
            return parsed;
        const qsizetype from = i;
        while (i < n && Text[i] != '=' && !Text[i].isSpace())
            ++i;
        const QString key = Text.mid(from, i - from);
        skipSpaces();
        if (i == n || Text[i] != '=') {
            // The word may be a piece of a password with a space: it is not quoted.
            if (parsed.Settings.empty())
                throw EDatabaseError("A connection string is keyword=value settings, such as host=db.example.org "
                                     "dbname=shop user=me; a value with spaces goes in single quotes");
            Fault("a word after the setting '" + parsed.Settings.back().first +
                  "' has no '=': a value with spaces goes in single quotes, as " + parsed.Settings.back().first +
                  "='two words'");
        }
        if (key.isEmpty())
            Fault("a value has no keyword before its '='");
        ++i;
        skipSpaces();
        QString value;
        if (i < n && Text[i] == '\'') {
            ++i;
            for (;;) {
                if (i == n)
                    Fault("the quote that opens the value of '" + key + "' is never closed");
                if (Text[i] == '\'') {
                    ++i;
                    break;
                }
                take(value);
            }
        } else {
            while (i < n && !Text[i].isSpace())
                take(value);
        }
        if (key == "password")
            parsed.Passwords.emplace_back(from, i);
        parsed.Settings.emplace_back(key, value);
    }
}

QString Decoded(QStringView Piece)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(Piece.toUtf8()));
}

// postgresql://user:password@host:port,host:port/dbname?keyword=value&..., as
// libpq's conninfo_uri_parse reads it; Start is past the "://".
TParsed ParseUri(const QString& Text, qsizetype Start)
{
    TParsed parsed;
    const qsizetype n = Text.size();
    qsizetype i = Start;
    const auto until = [&](QStringView Ends) {
        const qsizetype from = i;
        while (i < n && !Ends.contains(Text[i]))
            ++i;
        return QStringView(Text).sliced(from, i - from);
    };
    // The user and password come before an '@' that comes before any '/'.
    qsizetype at = i;
    while (at < n && Text[at] != '@' && Text[at] != '/')
        ++at;
    if (at < n && Text[at] == '@') {
        const QStringView user = until(u":@");
        if (!user.isEmpty())
            parsed.Settings.emplace_back("user", Decoded(user));
        if (Text[i] == ':') {
            parsed.Passwords.emplace_back(i, at);
            parsed.Settings.emplace_back("password", Decoded(QStringView(Text).sliced(i + 1, at - i - 1)));
        }
        i = at + 1;
    }
    QStringList hosts, ports;
    for (;;) {
        if (i < n && Text[i] == '[') { // an IPv6 address
            const qsizetype close = Text.indexOf(']', i);
            if (close < 0)
                throw EDatabaseError("In the connection URI, a '[' that opens an IPv6 address is never closed");
            hosts << Text.mid(i + 1, close - i - 1);
            i = close + 1;
        } else {
            hosts << Decoded(until(u":/?,"));
        }
        ports << QString();
        if (i < n && Text[i] == ':') {
            ++i;
            ports.back() = Decoded(until(u"/?,"));
        }
        if (i == n || Text[i] != ',')
            break;
        ++i;
    }
    if (!hosts.join(QString()).isEmpty())
        parsed.Settings.emplace_back("host", hosts.join(','));
    if (!ports.join(QString()).isEmpty())
        parsed.Settings.emplace_back("port", ports.join(','));
    if (i < n && Text[i] == '/') {
        ++i;
        if (const QString dbname = Decoded(until(u"?")); !dbname.isEmpty())
            parsed.Settings.emplace_back("dbname", dbname);
    }
    if (i < n && Text[i] == '?') {
        ++i;
        while (i < n) {
            const qsizetype from = i;
            const QStringView pair = until(u"&");
            const qsizetype equals = pair.indexOf('=');
            if (equals <= 0)
                throw EDatabaseError("In the connection URI, a parameter after '?' is not keyword=value");
            QString key = Decoded(pair.first(equals)), value = Decoded(pair.sliced(equals + 1));
            if (key == "ssl" && value == "true") // as libpq takes it, for JDBC's URIs
                key = "sslmode", value = "require";
            if (key == "password")
                parsed.Passwords.emplace_back(from, i);
            parsed.Settings.emplace_back(key, value);
            if (i < n)
                ++i; // the '&'
        }
    }
    return parsed;
}

TParsed Parse(const QString& Connection)
{
    for (const QLatin1StringView scheme : {QLatin1StringView("postgresql://"), QLatin1StringView("postgres://")})
        if (Connection.startsWith(scheme))
            return ParseUri(Connection, scheme.size());
    return ParseKeywords(Connection);
}

// A value as libpq reads it back in a connection string, whatever it holds.
QString Quoted(QString Value)
{
    Value.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + Value + '\'';
}

} // namespace

TConnectionSettings ParseConnectionString(const QString& Connection)
{
    return Parse(Connection).Settings;
}

QString SettingValue(const TConnectionSettings& Settings, const QString& Keyword)
{
    for (auto s = Settings.rbegin(); s != Settings.rend(); ++s)
        if (s->first == Keyword)
            return s->second;
    return {};
}

QString DescribeConnection(const TConnectionSettings& Settings)
{
    const QString dbname = SettingValue(Settings, "dbname"), host = SettingValue(Settings, "host"),
                  port = SettingValue(Settings, "port"), user = SettingValue(Settings, "user"),
                  service = SettingValue(Settings, "service");
    QString text = dbname.isEmpty() ? QString("the default database") : dbname;
    if (!host.isEmpty())
        text += " on " + host + (port.isEmpty() ? QString() : ':' + port);
    else if (!port.isEmpty())
        text += " on port " + port;
    if (!user.isEmpty())
        text += " as " + user;
    if (!service.isEmpty())
        text += " (service " + service + ")";
    return text;
}

std::optional<QString> WithoutPassword(const QString& Connection)
{
    TParsed parsed;
    try {
        parsed = Parse(Connection);
    } catch (const EDatabaseError&) {
        return std::nullopt;
    }
    if (parsed.Passwords.empty())
        return std::nullopt;
    QString text = Connection;
    for (auto p = parsed.Passwords.rbegin(); p != parsed.Passwords.rend(); ++p)
        text.remove(p->first, p->second - p->first);
    return text;
}

void ApplyConnectionSettings(QSqlDatabase& Database, const TConnectionSettings& Settings)
{
    // Each keyword once, with its last value as libpq takes it.
    TConnectionSettings last;
    for (const auto& [key, value] : Settings) {
        const auto same = std::find_if(last.begin(), last.end(), [&](const auto& s) { return s.first == key; });
        if (same == last.end())
            last.emplace_back(key, value);
        else
            same->second = value;
    }
    QStringList options;
    for (const auto& [key, value] : last) {
        if (value.isEmpty())
            continue;
        bool number = false;
        const int port = value.toInt(&number);
        if (key == "host")
            Database.setHostName(value);
        else if (key == "port" && number)
            Database.setPort(port);
        else if (key == "dbname")
            Database.setDatabaseName(value);
        else if (key == "user")
            Database.setUserName(value);
        else if (key == "password")
            Database.setPassword(value);
        else if (key.contains(';') || value.contains(';'))
            throw EDatabaseError("The connection setting '" + key.toStdString() +
                                 "' holds a ';', which Qt's PostgreSQL driver cannot pass on");
        else
            options << key + '=' + Quoted(value);
    }
    Database.setConnectOptions(options.join(';'));
}

void ApplyConnectionString(QSqlDatabase& Database, const QString& Connection)
{
    ApplyConnectionSettings(Database, ParseConnectionString(Connection));
}

} // namespace Ticksheet
