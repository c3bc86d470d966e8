// Shows a QSqlTableModel of an SQLite table in CheckGrid and deletes two
// ticked rows through the grid's dataset: linked with Ticksheet::Data, the
// rows go from the table by their key in one transaction, and a table
// without a primary key cannot be modified. Exit code 0 when all holds.
#include <ticksheet/CheckGrid.h>
#include <ticksheet/DB.h>
#include <ticksheet/Ticksheet.h>

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
    db.setDatabaseName(":memory:");
    if (!db.open()) {
        std::printf("sql_consumer: no SQLite driver: FAILED\n");
        return 1;
    }
    QSqlQuery q(db);
    q.exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)");
    q.exec("CREATE TABLE notes (text TEXT)");
    for (int id = 1; id <= 4; ++id)
        q.exec(QString("INSERT INTO items VALUES (%1, 'Item %1')").arg(id));
    const auto stored = [&] {
        QSqlQuery count("SELECT group_concat(id) FROM items ORDER BY id", db);
        return count.next() ? count.value(0).toString() : QString();
    };

    QSqlTableModel model(nullptr, db);
    model.setTable("items");
    model.setSort(0, Qt::AscendingOrder);
    model.select();
    Ticksheet::CheckGrid grid;
    grid.setModel(&model);
    grid.setRowChecked(1, true);
    grid.setRowChecked(2, true);
    bool deleted = true;
    try {
        grid.ticksheet()->SelectedRows()->Delete();
    } catch (const std::exception& e) {
        std::printf("sql_consumer: %s\n", e.what());
        deleted = false;
    }
    const bool ok = deleted && stored() == "1,4" && model.rowCount() == 2 && grid.checkedCount() == 0;
    std::printf("sql_consumer: the table holds %s: %s\n", qPrintable(stored()), ok ? "passed" : "FAILED");

    QSqlTableModel notes(nullptr, db);
    notes.setTable("notes");
    notes.select();
    grid.setModel(&notes);
    const bool keyless = !grid.dataSet()->CanModify();
    std::printf("sql_consumer: a table without a key %s: %s\n", keyless ? "cannot be modified" : "can be modified",
                keyless ? "passed" : "FAILED");
    return ok && keyless ? 0 : 1;
}
