// ticksheet-view: a CSV file or a database table in a check-box grid.
//   ticksheet-view FILE.csv | FILE.tsv | FILE.sqlite [--table NAME]
//   ticksheet-view --driver QPSQL --table NAME "host=... dbname=... user=..."
#include "ViewerWindow.h"

#include "Controls.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("ticksheet-view");
    QApplication::setDesktopFileName("ticksheet-view");
    QCommandLineParser options;
    options.setApplicationDescription("Shows a CSV file or a database table with a check box on every row.");
    options.addHelpOption();
    options.addOption({"table", "The table of the database to show (the first one when not given).", "name"});
    options.addOption(
        {"driver", "A Qt SQL driver (QPSQL, QSQLITE, ...) for a database named by a connection.", "driver"});
    options.addPositionalArgument("source", "A .csv, .tsv or SQLite file, or with --driver a connection.");
    options.process(app);

    Ticksheet::ViewerWindow window;
    // An error of a gesture in the grid (a deletion the database refused) is shown, and the window goes on.
    Vcl::SetEventExceptionHandler([&](const std::exception& e) {
        QMessageBox::warning(&window, "Ticksheet View", QString::fromStdString(e.what()));
    });
    const QStringList sources = options.positionalArguments();
    if (sources.size() > 1) {
        std::fprintf(stderr, "ticksheet-view: give one file or connection, not %lld\n", (long long)sources.size());
        return 2;
    }
    if (!sources.isEmpty()) {
        try {
            if (options.isSet("driver"))
                window.openDatabase(options.value("driver"), sources[0], options.value("table"));
            else
                window.openFile(sources[0], options.value("table"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ticksheet-view: %s\n", e.what());
            return 2;
        }
    }
    window.show();
    return app.exec();
}
