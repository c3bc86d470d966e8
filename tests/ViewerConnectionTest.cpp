// Connections to a database server: connection strings read as libpq reads
// them, the password kept out of everything the viewer shows and out of its
// command line, a server that never answers, a server that asks for a
// password (a server of the test's own, speaking enough of PostgreSQL's
// protocol to ask), the PostgreSQL server TICKSHEET_PGSQL names, the
// viewer program without a display, and a folder given as a file.
#include "Connection.h"
#include "CsvFile.h"
#include "ViewerWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using namespace Vcl;
using Ticksheet::ViewerWindow;

namespace {

// A server on 127.0.0.1, in a thread of its own so that it answers while
// the program under test blocks. A Silent one takes connections and says
// nothing, letting them go after HoldSeconds (so that a program blocked on
// one ends, too). One that AsksPassword speaks PostgreSQL's protocol far
// enough to ask for a password in clear text, notes the one it gets and
// refuses it.
class TFakeServer {
public:
    enum TKind { Silent, AsksPassword };
    explicit TFakeServer(TKind Kind, int HoldSeconds = 8) : FKind(Kind), FHold(HoldSeconds * 1000)
    {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(FListen, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(FListen, 8) != 0 ||
            getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no socket to listen on";
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TFakeServer()
    {
        FStop = true;
        FThread.join();
        close(FListen);
    }
    int Port() const { return FPort; }
    int Connections() const { return FConnections; }
    std::vector<std::string> Passwords() const
    {
        const std::lock_guard lock(FMutex);
        return FPasswords;
    }

private:
    void Serve()
    {
        std::vector<int> held;
        while (!FStop && !FHold.hasExpired()) {
            pollfd listening{FListen, POLLIN, 0};
            if (poll(&listening, 1, 20) != 1)
                continue;
            const int client = accept(FListen, nullptr, nullptr);
            ++FConnections;
            if (FKind == Silent) {
                held.push_back(client);
                continue;
            }
            timeval patience{5, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            AskPassword(client);
            close(client);
        }
        for (int client : held)
            close(client);
    }
    static bool Read(int Socket, void* Data, std::size_t Size)
    {
        for (std::size_t got = 0; got < Size;) {
            const ssize_t n = recv(Socket, static_cast<char*>(Data) + got, Size - got, 0);
            if (n <= 0)
                return false;
            got += std::size_t(n);
        }
        return true;
    }
    static std::uint32_t Int(const unsigned char* Bytes)
    {
        return std::uint32_t(Bytes[0]) << 24 | std::uint32_t(Bytes[1]) << 16 | std::uint32_t(Bytes[2]) << 8 | Bytes[3];
    }
    void AskPassword(int Client)
    {
        unsigned char head[8];
        if (!Read(Client, head, 8))
            return;
        if (Int(head + 4) != 196608) // a start-up message of protocol 3.0
            return;
        std::vector<char> parameters(Int(head) - 8);
        if (!Read(Client, parameters.data(), parameters.size()))
            return;
        const unsigned char cleartext[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        send(Client, cleartext, sizeof cleartext, MSG_NOSIGNAL);
        unsigned char reply[5];
        if (!Read(Client, reply, 5) || reply[0] != 'p')
            return; // libpq had no password and hung up
        std::vector<char> password(Int(reply + 1) - 4);
        if (!Read(Client, password.data(), password.size()))
            return;
        {
            const std::lock_guard lock(FMutex);
            FPasswords.emplace_back(password.data()); // sent with its terminating zero
        }
        const std::string fields = std::string("SFATAL") + '\0' + "VFATAL" + '\0' + "C28P01" + '\0' +
                                   "Mpassword authentication failed for user \"me\"" + '\0' + '\0';
        std::string refusal = "E....";
        for (int i = 0; i < 4; ++i)
            refusal[std::size_t(1 + i)] = char((fields.size() + 4) >> (24 - 8 * i));
        refusal += fields;
        send(Client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    }

    TKind FKind;
    QDeadlineTimer FHold;
    int FListen = -1;
    int FPort = 0;
    std::atomic<int> FConnections = 0;
    std::atomic<bool> FStop = false;
    mutable std::mutex FMutex;
    std::vector<std::string> FPasswords;
    std::thread FThread;
};

std::string Text(const QString& S)
{
    return S.toStdString();
}

} // namespace

TEST(ConnectionString, IsReadAsLibpqReadsItAndItsSettingsArePassedOn)
{
    const struct {
        QString Connection;
        QString Host;
        int Port;
        QString Dbname, User, Password, Options;
    } cases[] = {
        {"host=db.example.org port=5433 dbname=shop user=me password=hunter2", "db.example.org", 5433, "shop", "me",
         "hunter2", ""},
        {"password='two words' user = me", "", -1, "", "me", "two words", ""},
        {"password=no\u00a0break\tuser=me", "", -1, "", "me", "no\u00a0break",
         ""}, // only ASCII white space separates settings
        {R"(password = 'it\'s a \\ test')", "", -1, "", "", R"(it's a \ test)", ""},
        {R"(password=no\ quotes\')", "", -1, "", "", "no quotes'", ""},
        {"host=h connect_timeout=5 sslmode=require application_name='Ticksheet View' service=shop", "h", -1, "", "", "",
         "connect_timeout='5';sslmode='require';application_name='Ticksheet View';service='shop'"},
        {R"(options='-c search_path=a\\b' password='')", "", -1, "", "", "", R"(options='-c search_path=a\\b')"},
        {"host=a user=me host=b", "b", -1, "", "me", "", ""},
        {"postgresql://me:p%40ss%20word@db.example.org:5433/shop?sslmode=require&application_name=view",
         "db.example.org", 5433, "shop", "me", "p@ss word", "sslmode='require';application_name='view'"},
        {"postgres://[::1],db2:5433/shop", "::1,db2", -1, "shop", "", "", "port=',5433'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.Connection));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "connection-string");
            try {
                Ticksheet::ApplyConnectionString(db, c.Connection);
            } catch (const EDatabaseError& e) {
                ADD_FAILURE() << e.Message();
            }
            EXPECT_EQ(Text(db.hostName()), Text(c.Host));
            EXPECT_EQ(db.port(), c.Port);
            EXPECT_EQ(Text(db.databaseName()), Text(c.Dbname));
            EXPECT_EQ(Text(db.userName()), Text(c.User));
            EXPECT_EQ(Text(db.password()), Text(c.Password));
            EXPECT_EQ(Text(db.connectOptions()), Text(c.Options));
        }
        QSqlDatabase::removeDatabase("connection-string");
    }

    // A fault is named without quoting a value: "sesame" is a piece of a password.
    const struct {
        QString Connection;
        std::string Says, Secret;
    } faults[] = {
        {"host=h password=open sesame", "a word after the setting 'password' has no '='", "sesame"},
        {"password='opensesame", "the quote that opens the value of 'password' is never closed", "opensesame"},
        {"application_name='a;b' password=x", "'application_name' holds a ';'", "a;b"},
        {"=hunter2", "a value has no keyword", "hunter2"},
        {"hunter2", "A connection string is keyword=value settings", "hunter2"},
        {"postgresql://me:hunter2@[::1/db", "IPv6 address is never closed", "hunter2"},
        {"postgresql://me:hunter2@[::1]x/db", "followed by what cannot follow a host", "hunter2"},
    };
    for (const auto& f : faults) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "connection-string");
        try {
            Ticksheet::ApplyConnectionString(db, f.Connection);
            ADD_FAILURE() << "read " << Text(f.Connection);
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().find(f.Says), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().find(f.Secret), std::string::npos) << e.Message();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("connection-string");
    }
}

TEST(ConnectionString, WithoutPasswordCutsOutThePasswordAlone)
{
    const struct {
        QString Connection;
        std::optional<QString> Shown;
    } cases[] = {
        {"host=h password='two words' user=me", "host=h  user=me"},
        {R"(password=a\ b dbname=shop)", " dbname=shop"},
        {"postgresql://me:hunter2@h:5432/shop", "postgresql://me@h:5432/shop"},
        {"postgresql://me@h/shop?sslmode=require&password=hunter2", "postgresql://me@h/shop?sslmode=require&"},
        {"host=h user=me", std::nullopt},
        {"data.csv", std::nullopt},
        {"passwords.csv", std::nullopt},
        // Past a fault, all from the first password on goes.
        {"host=h password=open sesame user=me", "host=h "},
        {"host=h password='never closed", "host=h "},
        {"postgresql://me:hunter2@[::1/db", "postgresql://me"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ticksheet::WithoutPassword(c.Connection), c.Shown) << Text(c.Connection);
}

namespace {

class ViewerConnection : public testing::Test {
protected:
    // libpq finds no password of the machine's: none in the environment, the password file one of the test's.
    void SetUp() override
    {
        for (const char* name : {"PGPASSWORD", "PGPASSFILE", "PGCONNECT_TIMEOUT", "PGSERVICE"}) {
            FSaved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
        qputenv("PGPASSFILE", PassFile().toLocal8Bit());
        Window.resize(600, 400);
        Window.show();
    }
    void TearDown() override
    {
        for (const auto& [name, value] : FSaved)
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
    }
    QString PassFile() const { return QDir(Dir.path()).filePath("pgpass"); }
    // Opens Connection's table t, cancelling the progress dialog once it shows after CancelAfterMs; returns the
    // error, the dialog's labels and the seconds it took.
    struct TAttempt {
        std::string Error;
        bool Cancelled = false;
        QStringList Progress;
        double Seconds = 0;
    };
    TAttempt Open(const QString& Connection, int CancelAfterMs = -1)
    {
        TAttempt attempt;
        QElapsedTimer clock;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible()) {
                    if (!attempt.Progress.contains(dialog->labelText()))
                        attempt.Progress << dialog->labelText();
                    if (CancelAfterMs >= 0 && clock.elapsed() > CancelAfterMs)
                        dialog->findChild<QPushButton*>()->click();
                }
        });
        clock.start();
        watch.start();
        try {
            Window.openDatabase("QPSQL", Connection, "t");
            attempt.Error = "opened";
        } catch (const Ticksheet::ECancelled&) {
            attempt.Cancelled = true;
        } catch (const EDatabaseError& e) {
            attempt.Error = e.Message();
        }
        attempt.Seconds = clock.elapsed() / 1000.0;
        return attempt;
    }

    QTemporaryDir Dir;
    ViewerWindow Window;

private:
    std::vector<std::pair<const char*, QByteArray>> FSaved;
};

} // namespace

TEST_F(ViewerConnection, AServerThatNeverAnswersIsGivenUpOrCancelled)
{
    TFakeServer silent(TFakeServer::Silent);
    const QString server = QString("host=127.0.0.1 port=%1 dbname=shop user=me password=hunter2").arg(silent.Port());
    const QString named = QString("shop on 127.0.0.1:%1 as me").arg(silent.Port());

    TAttempt attempt = Open(server + " connect_timeout=2");
    EXPECT_EQ(attempt.Error, Text("Cannot connect to " + named +
                                  ": the server did not answer within 2 seconds (its connect_timeout)"));
    EXPECT_GE(attempt.Seconds, 1.9);
    EXPECT_LT(attempt.Seconds, 4);
    EXPECT_EQ(attempt.Progress, QStringList{"Connecting to " + named + "..."}) << "shown while it waits";

    // libpq's own PGCONNECT_TIMEOUT counts as connect_timeout does.
    qputenv("PGCONNECT_TIMEOUT", "3");
    attempt = Open(server);
    EXPECT_NE(attempt.Error.find("did not answer within 3 seconds"), std::string::npos) << attempt.Error;
    EXPECT_LT(attempt.Seconds, 5);
    qunsetenv("PGCONNECT_TIMEOUT");

    // Without a timeout it would wait 10 seconds; Cancel ends the wait.
    attempt = Open(server, 700);
    EXPECT_TRUE(attempt.Cancelled) << attempt.Error;
    EXPECT_LT(attempt.Seconds, 3);
    EXPECT_EQ(Window.windowTitle(), "Ticksheet View");
    EXPECT_GE(silent.Connections(), 3);
}

TEST_F(ViewerConnection, APasswordComesAsLibpqFindsItOrFromADialog)
{
    TFakeServer server(TFakeServer::AsksPassword);
    const QString connection =
        QString("host=127.0.0.1 port=%1 dbname=shop user=me sslmode=disable gssencmode=disable").arg(server.Port());
    const QString named = QString("shop on 127.0.0.1:%1 as me").arg(server.Port());
    const struct {
        QByteArray PassFileLine, Environment;
        std::vector<std::string> Sent; // the passwords the server got, in order
        QStringList Asked;             // the dialogs' first lines
    } cases[] = {
        // No password anywhere: the dialog asks, the server refuses what is typed, the dialog asks again.
        {"", "", {"typed secret"}, {"The server asks for a password.", "The server refused the password."}},
        {"127.0.0.1:*:shop:me:from pgpass\n",
         "",
         {"from pgpass", "typed secret"},
         {"The server refused the password.", "The server refused the password."}},
        {"",
         "from environment",
         {"from environment", "typed secret"},
         {"The server refused the password.", "The server refused the password."}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        QFile passFile(PassFile());
        ASSERT_TRUE(passFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        passFile.write(c.PassFileLine);
        passFile.close();
        passFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // libpq reads no file others can
        if (!c.Environment.isEmpty())
            qputenv("PGPASSWORD", c.Environment);
        QStringList asked;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != "password")
                return;
            asked << dialog->labelText().section('\n', 0, 0);
            EXPECT_EQ(dialog->labelText().section('\n', 1), "Password for " + named + ":");
            EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
            if (asked.size() == 1) {
                dialog->setTextValue("typed secret");
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        answer.start();
        const TAttempt attempt = Open(connection);
        answer.stop();
        qunsetenv("PGPASSWORD");
        EXPECT_TRUE(attempt.Cancelled) << attempt.Error;
        EXPECT_EQ(asked, c.Asked);
        const std::vector<std::string> sent = server.Passwords();
        EXPECT_EQ(std::vector<std::string>(sent.begin() + std::ptrdiff_t(seen), sent.end()), c.Sent);
        seen = sent.size();
    }
}

TEST_F(ViewerConnection, TheTitleAndMessagesNameTheDatabaseNeverThePassword)
{
    if (qEnvironmentVariableIsEmpty("TICKSHEET_PGSQL"))
        GTEST_SKIP() << "TICKSHEET_PGSQL names no PostgreSQL server";
    const QString server = qEnvironmentVariable("TICKSHEET_PGSQL");
    const Ticksheet::TConnectionSettings settings = Ticksheet::ParseConnectionString(server);
    // Databases of the test's own, which tests in other processes do not meet.
    const QString full = QString("viewer_%1").arg(QCoreApplication::applicationPid()), empty = full + "_empty";
    // Runs Sql through a connection of its own; returns the first value it gives.
    const auto serverExec = [&](const QString& Sql, const QString& Dbname = {}) {
        QVariant first;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "viewer-title");
            Ticksheet::ApplyConnectionString(db, server);
            if (!Dbname.isEmpty())
                db.setDatabaseName(Dbname);
            EXPECT_TRUE(db.open()) << Text(db.lastError().text());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(Sql)) << Text(Sql) << ": " << Text(q.lastError().text());
            if (q.next())
                first = q.value(0);
        }
        QSqlDatabase::removeDatabase("viewer-title");
        return first;
    };
    serverExec("CREATE DATABASE " + full);
    serverExec("CREATE DATABASE " + empty);
    serverExec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'Apple'), (2, 'Brioche')",
               full);
    const auto named = [&](const QString& Dbname) {
        return Dbname + " on " + Ticksheet::SettingValue(settings, "host") + ":" +
               Ticksheet::SettingValue(settings, "port") + " as " + Ticksheet::SettingValue(settings, "user");
    };

    // The test server trusts its clients: the password is taken and not needed. The last dbname counts.
    const QString secret = " password='hunter 2' application_name='ticksheet title' dbname=";
    TAttempt attempt = Open(server + secret + full);
    EXPECT_EQ(attempt.Error, "opened");
    EXPECT_EQ(Text(Window.windowTitle()), Text("t - " + named(full) + " - Ticksheet View"));
    EXPECT_EQ(Text(Window.statusText()), "0 of 2 ticked");
    EXPECT_GE(serverExec("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'ticksheet title'").toInt(), 1)
        << "the setting reached the server";

    attempt = Open(server + secret + empty);
    EXPECT_EQ(attempt.Error, Text("'" + named(empty) + "' is not a database with a table"));
    EXPECT_EQ(Text(Window.windowTitle()), Text("t - " + named(full) + " - Ticksheet View")) << "the table shown stays";
    Window.openFile(TICKSHEET_SOURCE_DIR "/app/employees.csv"); // the database is let go
    serverExec("DROP DATABASE " + full + " WITH (FORCE)");
    serverExec("DROP DATABASE " + empty + " WITH (FORCE)");
}

TEST_F(ViewerConnection, AFolderGivenAsAFileIsNamedAsOne)
{
    for (const char* name : {"folder", "folder.csv", "folder.sqlite"}) {
        const QString path = QDir(Dir.path()).filePath(name);
        ASSERT_TRUE(QDir().mkdir(path));
        const std::string says = "Cannot open '" + Text(path) + "': it is a folder, not a file";
        for (const auto& open : {std::function<void()>([&] { Window.openFile(path); }),
                                 std::function<void()>([&] { Window.openDatabase("QSQLITE", path, {}); })}) {
            try {
                open();
                ADD_FAILURE() << "opened " << name;
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.Message(), says);
            }
        }
    }
    const std::string folder = Text(Dir.path());
    TClientDataSet data(nullptr);
    const std::pair<std::function<void()>, std::string> files[] = {
        {[&] { Ticksheet::LoadCsv(data, folder); }, "Cannot read '" + folder + "': it is a folder, not a file"},
        {[&] {
             Ticksheet::ReadCsv(data, "a\n1\n");
             Ticksheet::SaveCsv(data, folder);
         },
         "Cannot write '" + folder + "': it is a folder, not a file"},
    };
    for (const auto& [run, says] : files) {
        try {
            run();
            ADD_FAILURE() << "no fault";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), says);
        }
    }
}

namespace {

// The viewer program, run to its end with Arguments, without a display.
struct TRun {
    int Code;
    QString Out, Err;
};
TRun RunWithoutDisplay(const QStringList& Arguments)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    program.setProcessEnvironment(env);
    program.start(TICKSHEET_VIEWER, Arguments);
    EXPECT_TRUE(program.waitForFinished(20000));
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromLocal8Bit(program.readAllStandardOutput()),
            QString::fromLocal8Bit(program.readAllStandardError())};
}

} // namespace

TEST(ViewerProgram, HelpAndVersionNeedNoDisplayAndWithoutOneItSaysSo)
{
    const TRun help = RunWithoutDisplay({"--help"});
    EXPECT_EQ(help.Code, 0) << Text(help.Err);
    EXPECT_TRUE(help.Out.contains("Usage:") && help.Out.contains("--driver")) << Text(help.Out);
    const TRun version = RunWithoutDisplay({"--version"});
    EXPECT_EQ(version.Code, 0) << Text(version.Err);
    EXPECT_EQ(Text(version.Out), "ticksheet-view 1.0.0\n");
    const TRun window = RunWithoutDisplay({TICKSHEET_SOURCE_DIR "/app/employees.csv"});
    EXPECT_EQ(window.Code, 1);
    EXPECT_TRUE(window.Err.contains("ticksheet-view: cannot start: this program needs a graphical session"))
        << Text(window.Err);
}

TEST(ViewerProgram, APasswordOnTheCommandLineLeavesItAtOnce)
{
    TFakeServer silent(TFakeServer::Silent);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(TICKSHEET_VIEWER,
                  {"--driver", "QPSQL", "--table", "t",
                   QString("host=127.0.0.1 port=%1 user=me password='hunter 2' connect_timeout=3").arg(silent.Port())});
    ASSERT_TRUE(program.waitForStarted());
    // Once it connects, the program has long read its command line.
    QDeadlineTimer patience(10000);
    while (silent.Connections() == 0 && !patience.hasExpired() && program.state() == QProcess::Running)
        QTest::qWait(20);
    ASSERT_GE(silent.Connections(), 1) << Text(QString::fromLocal8Bit(program.readAllStandardError()));
    QFile commandLine(QString("/proc/%1/cmdline").arg(program.processId()));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray shown = commandLine.readAll().replace('\0', ' ');
    EXPECT_FALSE(shown.contains("hunter")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("host=127.0.0.1") && shown.contains("user=me")) << shown.toStdString();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains("did not answer within 3 seconds")) << Text(said);
    EXPECT_FALSE(said.contains("hunter")) << Text(said);
}
