// The viewer's window as a user opens and keeps tables, by real input on
// real files and a real server: the tables of a database, a server's
// connection fields, what the viewer remembers, reloading, and what it
// asks and refuses before deleting.
#include "BoxReader.h"
#include "CheckGrid.h"
#include "Connection.h"
#include "GuiHelpers.h"
#include "OpenDatabaseDialog.h"
#include "RecentFiles.h"
#include "TableList.h"
#include "Ticksheet.h"
#include "ViewerWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <memory>

using Ticksheet::ViewerWindow;

namespace {

// Each test starts from cleared settings and a new window, with its files in its own temporary
// directory. Window is held by pointer so that a test can destroy it and build another, to see
// what a new window takes from the settings the old one left.
class ViewerOpening : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings are cleared before the window is built, so no recent file, size or column
        // width from an earlier test or run reaches it.
        Ticksheet::ViewerSettings().clear();
        Show();
    }
    // ASSERT_TRUE here can only return from Show, not end the test, so a caller that needs the
    // window wraps the call in ASSERT_NO_FATAL_FAILURE.
    void Show()
    {
        Window = std::make_unique<ViewerWindow>();
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }
    QString Path(const QString& Name) const { return QDir(Dir.path()).filePath(Name); }
    QWidget* GridWidget() const { return Window->grid()->ticksheet()->Widget(); }
    // Row counts records from 0, and the grid's row 0 is the title row, so the click goes to grid
    // row Row + 1 in column 0, where the tick boxes are.
    void TickBox(int Row) { Click(GridWidget(), CellCenter(*Window->grid()->ticksheet(), 0, Row + 1)); }
    // Runs Statements on the database a connection of Driver to Database
    // (a file, or a PostgreSQL connection string) reaches; the first
    // column of the last one's rows, as text.
    static QStringList Sql(const QString& Database, const QStringList& Statements, const QString& Driver = "QSQLITE")
    {
        // Each call adds and removes a connection under the one name "opening-setup", so calls
        // don't clash with each other or with the viewer's own connections.
        QStringList values;
        {
            // The inner block ends db and q before removeDatabase, since Qt warns when a
            // connection still in use is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(Driver, "opening-setup");
            // For QPSQL, Database is a connection string split into the connection's fields; for
            // any other driver it is a file name.
            if (Driver == "QPSQL")
                Ticksheet::ApplyConnectionString(db, Database);
            else
                db.setDatabaseName(Database);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString& statement : Statements)
                EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
            // q holds only the last statement's result, and isSelect is false after a CREATE or
            // INSERT, so a list of statements without a final SELECT gives an empty list.
            while (q.isSelect() && q.next())
                values << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase("opening-setup");
        return values;
    }
    // The window's menu item Text (its & aside), in any menu.
    QAction* MenuAction(const QString& Text) const
    {
        // findChildren searches the whole tree under the menu bar, so items of submenus such as
        // Open Recent are found too; the first item whose text matches wins.
        for (QMenu* menu : Window->menuBar()->findChildren<QMenu*>())
            for (QAction* action : menu->actions())
                if (action->text().remove('&') == Text)
                    return action;
        // The failure is recorded without ending the test, and null is returned; callers that go
        // on to use the item check it first.
        ADD_FAILURE() << "no menu item " << Text.toStdString();
        return nullptr;
    }
    QStringList TableTexts() const
    {
        // Top-level items come first, each followed by its children indented two spaces, one level
        // deep: a schema and then its tables, or just the tables of a file.
        QStringList texts;
        const QTreeWidget* tree = Window->tableList()->tree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = tree->topLevelItem(i);
            texts << item->text(0);
            for (int c = 0; c < item->childCount(); ++c)
                texts << "  " + item->child(c)->text(0);
        }
        return texts;
    }
    // Chooses the table TableList lists as Text with a click and Enter.
    void ChooseTable(const QString& Text)
    {
        QTreeWidget* tree = Window->tableList()->tree();
        // MatchRecursive also finds tables listed under a schema; the name must match exactly one
        // item.
        const QList<QTreeWidgetItem*> found = tree->findItems(Text, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << Text.toStdString();
        // visualItemRect is in the viewport's coordinates, so the click goes to the viewport;
        // Enter then opens the item it selects.
        Click(tree->viewport(), tree->visualItemRect(found[0]).center());
        Key(tree, Qt::Key_Return);
    }

    QTemporaryDir Dir;
    std::unique_ptr<ViewerWindow> Window;
};

// What one message box showed: its question and the label of its default button.
struct TAsked {
    QString Text;
    QString Default; // the default button's text
};

// Runs Action, answering each message box it opens with the key Answer.
std::vector<TAsked> AnswerByKey(const std::function<void()>& Action, int Answer, Qt::KeyboardModifiers With = {})
{
    std::vector<TAsked> asked;
    // Action blocks in the message box's own event loop, and the timer fires inside that loop, so
    // it can answer a box that Action is still waiting on.
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The "answered" mark keeps a box from being recorded and answered twice while it is still
        // closing after the first key. If Action opens no box, the list comes back empty.
        if (box && box->isActiveWindow() && !box->property("answered").toBool()) {
            box->setProperty("answered", true);
            asked.push_back({box->text(), box->defaultButton() ? box->defaultButton()->text() : QString()});
            QTest::keyClick(box, Qt::Key(Answer), With);
        }
    });
    timer.start();
    Action();
    return asked;
}

} // namespace

TEST_F(ViewerOpening, DeletionNamesTheCountAndTheTableWithCancelTheDefault)
{
    // No primary key: SQLite's rowid tells the two alike Apples apart.
    const QString file = Path("shop.sqlite");
    // The two Apple rows are identical, so deleting the one ticked Apple only works if rows are
    // told apart by rowid.
    Sql(file, {"CREATE TABLE stock (item TEXT, count INTEGER)",
               "INSERT INTO stock VALUES ('Apple', 3), ('Apple', 3), ('Damson', 8)"});
    Window->openFile(file);
    ASSERT_NE(MenuAction("Delete Ticked"), nullptr);
    EXPECT_EQ(MenuAction("Delete Ticked")->shortcut(), QKeySequence("Ctrl+Delete"));
    TickBox(0);
    TickBox(2);
    const auto ctrlDelete = [&] { Key(GridWidget(), Qt::Key_Delete, Qt::ControlModifier); };
    // Return presses the default button, Cancel, so all three rows stay and both ticks stay with
    // them.
    std::vector<TAsked> asked = AnswerByKey(ctrlDelete, Qt::Key_Return);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Text, "Delete 2 ticked rows from stock?");
    EXPECT_EQ(asked[0].Default, "Cancel");
    EXPECT_EQ(Sql(file, {"SELECT count(*) FROM stock"}), QStringList{"3"});
    EXPECT_EQ(Window->statusText(), "2 of 3 ticked");

    // Rows 0 and 2 (rowids 1 and 3) go; the second Apple, rowid 2, is the only one left and is not
    // ticked.
    asked = AnswerByKey(ctrlDelete, Qt::Key_D, Qt::AltModifier); // the Delete button's key
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(Sql(file, {"SELECT rowid FROM stock"}), QStringList{"2"});
    EXPECT_EQ(Window->statusText(), "0 of 1 ticked");
    // None ticked: the current row.
    asked = AnswerByKey(ctrlDelete, Qt::Key_Escape);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Text, "Delete the current row from stock?");
}

TEST_F(ViewerOpening, AReadOnlyFileOffersNoDeletionAndAnEmptyTableNoBox)
{
    const QString file = Path("shop.sqlite");
    Sql(file, {"CREATE TABLE empty (id INTEGER PRIMARY KEY)", "CREATE TABLE stock (id INTEGER PRIMARY KEY, item TEXT)",
               "INSERT INTO stock VALUES (1, 'Apple'), (2, 'Brioche')"});
    Window->openFile(file);
    GridWidget()->repaint();
    // While the empty table is shown, row 1 has no tick box; after stock opens, its first row has
    // an empty one.
    EXPECT_EQ(RowBox(*Window->grid()->ticksheet(), 1), None);
    Window->openTable("stock");
    GridWidget()->repaint();
    EXPECT_EQ(RowBox(*Window->grid()->ticksheet(), 1), Unchecked);
    EXPECT_TRUE(MenuAction("Delete Ticked")->isEnabled());

    // A file format newer than this SQLite writes (its header's write
    // version past 2): read-only to every user, root too.
    QFile csv(Path("other.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly) && csv.write("a\n1\n") > 0);
    csv.close();
    Window->openFile(csv.fileName()); // lets the database go
    QFile header(file);
    ASSERT_TRUE(header.open(QIODevice::ReadWrite) && header.seek(18) && header.putChar(3));
    header.close();
    Window->openFile(file, "stock");
    EXPECT_FALSE(MenuAction("Delete Ticked")->isEnabled());
    EXPECT_EQ(Window->statusText(),
              "0 of 2 ticked    read-only: The database file is read-only, so rows of 'stock' cannot be deleted");
    TickBox(0);
    // Deletion is not offered, so Ctrl+Delete opens no box and both rows stay.
    EXPECT_TRUE(AnswerByKey([&] { Key(GridWidget(), Qt::Key_Delete, Qt::ControlModifier); }, Qt::Key_Return).empty());
    EXPECT_EQ(Window->grid()->dataSet()->RecordCount(), 2);
}

TEST_F(ViewerOpening, AFilesTablesAreListedAndOneOpensByEnterAndReloadsByF5)
{
    const QString file = Path("shop.sqlite");
    Sql(file, {"CREATE TABLE stock (id INTEGER PRIMARY KEY)", "CREATE TABLE orders (id INTEGER PRIMARY KEY)",
               "INSERT INTO orders VALUES (1)"});
    Window->openFile(file);
    EXPECT_TRUE(Window->tableList()->isVisible());
    EXPECT_EQ(TableTexts(), (QStringList{"stock", "orders"}));
    ChooseTable("orders");
    EXPECT_EQ(Window->windowTitle(), "orders - shop.sqlite - Ticksheet View");
    EXPECT_EQ(Window->grid()->dataSet()->RecordCount(), 1);

    // Another program writes: the window says so, and F5 reads the table again.
    const QLabel* note = nullptr;
    // The label is found by its text while still hidden, so its text is set before any change on
    // disk is seen.
    for (const QLabel* label : Window->statusBar()->findChildren<QLabel*>())
        if (label->text().contains("changed on disk"))
            note = label;
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    Sql(file, {"INSERT INTO orders VALUES (2)"});
    // The change is noticed after it happens, so QTRY_VERIFY keeps polling until the note shows or
    // its time runs out.
    QTRY_VERIFY(note->isVisible());
    Key(GridWidget(), Qt::Key_F5);
    EXPECT_EQ(Window->windowTitle(), "orders - shop.sqlite - Ticksheet View");
    EXPECT_EQ(Window->grid()->dataSet()->RecordCount(), 2);
    EXPECT_FALSE(note->isVisible());
}

TEST_F(ViewerOpening, RemembersRecentFilesTheWindowsSizeAndColumnWidthsAndOpensADroppedFile)
{
    for (const char* name : {"a.csv", "b.csv"}) {
        QFile csv(Path(name));
        // Each QFile closes as it leaves scope at the end of its pass, so both files are written
        // out before a.csv is opened.
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly) && csv.write("Name,Count\nApple,3\n") > 0);
    }
    Window->openFile(Path("a.csv"));
    // A drag of the first column's title border widens it by 40 pixels.
    Ticksheet::TTicksheet& grid = *Window->grid()->ticksheet();
    const int width = grid.ColumnWidth(0);
    // The point is on the right edge of the first data column's title cell, 5 pixels below its
    // top; grid column 0 holds the tick boxes.
    const QPoint border(grid.CellRect(1, 0).Right, grid.CellRect(1, 0).Top + 5);
    Press(GridWidget(), border);
    Move(GridWidget(), border + QPoint(40, 0));
    Release(GridWidget(), border + QPoint(40, 0));
    ASSERT_EQ(grid.ColumnWidth(0), width + 40);

    // b.csv dropped on the window.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(Path("b.csv"))});
    // The drag-enter event must be accepted for the window to take the drop that follows.
    QDragEnterEvent enter({10, 10}, Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(Window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(Window.get(), &drop);
    EXPECT_EQ(Window->windowTitle(), "b.csv - Ticksheet View");
    // b.csv's first column has the width a.csv had before the drag, so a drag changes the width of
    // one file's column only.
    EXPECT_EQ(Window->grid()->ticksheet()->ColumnWidth(0), width);
    Window->resize(640, 430);

    // Destroying the window leaves its settings behind; the window built next reads them back.
    Window.reset();
    ASSERT_NO_FATAL_FAILURE(Show());
    EXPECT_EQ(Window->size(), QSize(640, 430));
    QMenu* recent = MenuAction("Open Recent")->menu();
    QStringList shown;
    for (const QAction* action : recent->actions())
        shown << action->text();
    // The most recent file is listed first, each entry numbered with an & accelerator.
    EXPECT_EQ(shown, (QStringList{"&1 " + Path("b.csv"), "&2 " + Path("a.csv")}));
    recent->actions()[1]->trigger();
    EXPECT_EQ(Window->windowTitle(), "a.csv - Ticksheet View");
    EXPECT_EQ(Window->grid()->ticksheet()->ColumnWidth(0), width + 40);
}

TEST_F(ViewerOpening, OpenDatabaseConnectsByItsFieldsKeepsNoPasswordAndListsTablesBySchema)
{
    const QString server = qEnvironmentVariable("TICKSHEET_PGSQL");
    if (server.isEmpty())
        GTEST_SKIP() << "TICKSHEET_PGSQL names no PostgreSQL server";
    // The process id in the name keeps runs at the same time on one server from using the same
    // database.
    const QString name = QString("opening_%1").arg(QCoreApplication::applicationPid());
    Sql(server, {"CREATE DATABASE " + name}, "QPSQL");
    const Ticksheet::TConnectionSettings settings = Ticksheet::ParseConnectionString(server);
    Sql(server + " dbname=" + name,
        {"CREATE TABLE stock (id INTEGER PRIMARY KEY)", "CREATE SCHEMA sales",
         "CREATE TABLE sales.orders (id INTEGER PRIMARY KEY)", "INSERT INTO sales.orders VALUES (1), (2)"},
        "QPSQL");
    bool masked = false;
    // trigger opens the dialog modally and blocks until it closes, so the answers are typed from a
    // zero-delay timer that runs once the dialog's event loop is going.
    QTimer::singleShot(0, [&] {
        auto* ask = qobject_cast<Ticksheet::OpenDatabaseDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(ask, nullptr);
        const std::pair<QLineEdit*, QString> fields[] = {
            {ask->host(), Ticksheet::SettingValue(settings, "host")},
            {ask->port(), Ticksheet::SettingValue(settings, "port")},
            {ask->database(), name},
            {ask->user(), Ticksheet::SettingValue(settings, "user")},
            {ask->password(), "o'pen \\ sesame-kept-nowhere"}}; // quoted for libpq
        for (const auto& [field, text] : fields) {
            field->clear();
            QTest::keyClicks(field, text);
        }
        masked = ask->password()->echoMode() == QLineEdit::Password;
        Key(ask->password(), Qt::Key_Return);
    });
    MenuAction("Open Database...")->trigger();
    EXPECT_TRUE(masked);
    EXPECT_TRUE(Window->windowTitle().startsWith("stock - ")) << Window->windowTitle().toStdString();
    EXPECT_EQ(TableTexts(), (QStringList{"public", "  stock", "sales", "  orders"}));
    ChooseTable("orders");
    EXPECT_TRUE(Window->windowTitle().startsWith("sales.orders - ")) << Window->windowTitle().toStdString();
    EXPECT_EQ(Window->grid()->dataSet()->RecordCount(), 2);
    // Destroying the window writes its settings, which are then read straight from their file.
    Window.reset();

    QFile kept(Ticksheet::ViewerSettings().fileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray text = kept.readAll();
    EXPECT_TRUE(text.contains(name.toUtf8())) << text.toStdString();
    // The database name is kept for next time; the password is not kept anywhere in the settings
    // file.
    EXPECT_FALSE(text.contains("sesame-kept-nowhere")) << text.toStdString();
    Sql(server, {"DROP DATABASE " + name}, "QPSQL");
}

TEST(ViewerProgram, ExitsWithTheCodesItsManualPageLists)
{
    const struct {
        QStringList Arguments;
        int Code;
        const char* Says;
    } cases[] = {
        {{"--bogus"}, 2, "ticksheet-view: Unknown option 'bogus'."},
        {{"--table"}, 2, "ticksheet-view: Missing value after '--table'."},
        {{"a.csv", "b.csv"}, 2, "ticksheet-view: give one file or connection, not 2"},
        {{"/nonexistent/a.csv"}, 2, "ticksheet-view: Cannot open '/nonexistent/a.csv': there is no such file"},
    };
    for (const auto& c : cases) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(TICKSHEET_VIEWER, c.Arguments);
        // Each case runs as its own process and must end within 20 seconds; each exits with code 2
        // and writes its reason to standard error.
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), c.Code) << c.Says;
        EXPECT_TRUE(QString::fromLocal8Bit(program.readAllStandardError()).contains(c.Says)) << c.Says;
    }
}
