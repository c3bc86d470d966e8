#include "Connection.h"

#include "DB.h"

#include <QRegularExpression>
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

// White space as libpq's isspace() sees it in a connection string: ASCII only.
bool IsSpace(QChar C)
{
    return C == ' ' || (C >= '\t' && C <= '\r');
}

[[noreturn]] void Fault(const QString& What)
{
    throw EDatabaseError(("In the connection string, " + What).toStdString());
}

// keyword=value settings, as libpq's conninfo_parse reads them, into Parsed,
// which holds the settings before a fault when one is thrown.
void ParseKeywords(const QString& Text, TParsed& Parsed)
{
    const qsizetype n = Text.size();
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < n && IsSpace(Text[i]))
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
            return;
        const qsizetype from = i;
        while (i < n && Text[i] != '=' && !IsSpace(Text[i]))
            ++i;
        const QString key = Text.mid(from, i - from);
        skipSpaces();
        if (i == n || Text[i] != '=') {
            // The word may be a piece of a password with a space: it is not quoted.
            if (Parsed.Settings.empty())
                throw EDatabaseError("A connection string is keyword=value settings, such as host=db.example.org "
                                     "dbname=shop user=me; a value with spaces goes in single quotes");
            Fault("a word after the setting '" + Parsed.Settings.back().first +
                  "' has no '=': a value with spaces goes in single quotes, as " + Parsed.Settings.back().first +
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
            while (i < n && !IsSpace(Text[i]))
                take(value);
        }
        if (key == "password")
            Parsed.Passwords.emplace_back(from, i);
        Parsed.Settings.emplace_back(key, value);
    }
}

QString Decoded(QStringView Piece)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(Piece.toUtf8()));
}

// postgresql://user:password@host:port,host:port/dbname?keyword=value&..., as
// libpq's conninfo_uri_parse reads it, into Parsed as ParseKeywords does;
// Start is past the "://".
void ParseUri(const QString& Text, qsizetype Start, TParsed& Parsed)
{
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
            Parsed.Settings.emplace_back("user", Decoded(user));
        if (Text[i] == ':') {
            Parsed.Passwords.emplace_back(i, at);
            Parsed.Settings.emplace_back("password", Decoded(QStringView(Text).sliced(i + 1, at - i - 1)));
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
    if (i < n && Text[i] != '/' && Text[i] != '?')
        throw EDatabaseError("In the connection URI, an IPv6 address in [] is followed by what cannot follow a host");
    if (!hosts.join(QString()).isEmpty())
        Parsed.Settings.emplace_back("host", hosts.join(','));
    if (!ports.join(QString()).isEmpty())
        Parsed.Settings.emplace_back("port", ports.join(','));
    if (i < n && Text[i] == '/') {
        ++i;
        if (const QString dbname = Decoded(until(u"?")); !dbname.isEmpty())
            Parsed.Settings.emplace_back("dbname", dbname);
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
                Parsed.Passwords.emplace_back(from, i);
            Parsed.Settings.emplace_back(key, value);
            if (i < n)
                ++i; // the '&'
        }
    }
}

void Parse(const QString& Connection, TParsed& Parsed)
{
    for (const QLatin1StringView scheme : {QLatin1StringView("postgresql://"), QLatin1StringView("postgres://")})
        if (Connection.startsWith(scheme))
            return ParseUri(Connection, scheme.size(), Parsed);
    ParseKeywords(Connection, Parsed);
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
    TParsed parsed;
    Parse(Connection, parsed);
    return parsed.Settings;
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
        Parse(Connection, parsed);
    } catch (const EDatabaseError&) {
        // Where the text stops making sense, a password may go on (password=two words): all from the first
        // password on is cut.
        qsizetype cut = Connection.indexOf(QRegularExpression("password\\s*="));
        if (!parsed.Passwords.empty())
            cut = cut < 0 ? parsed.Passwords.front().first : std::min(cut, parsed.Passwords.front().first);
        return cut < 0 ? std::nullopt : std::optional(Connection.left(cut));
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
    for (const auto& setting : Settings) {
        const auto same =
            std::find_if(last.begin(), last.end(), [&](const auto& s) { return s.first == setting.first; });
        if (same == last.end())
            last.push_back(setting);
        else
            same->second = setting.second;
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
