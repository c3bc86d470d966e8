// ticksheet-view: a CSV file or a database table in a check-box grid.
//   ticksheet-view FILE.csv | FILE.tsv | FILE.sqlite [--table NAME]
//   ticksheet-view --driver QPSQL --table NAME "host=... dbname=... user=..."
#include "Connection.h"
#include "Forms.h"
#include "Progress.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Puts Text in place of an argument in argv's own memory, which the process
// list (ps, /proc/PID/cmdline) reads; Text is no longer than the argument,
// whose rest is zeroed.
void Overwrite(char* Argument, const QString& Text)
{
    const std::size_t size = std::strlen(Argument);
    const QByteArray bytes = Text.toLocal8Bit().left(qsizetype(size));
    std::memset(Argument, 0, size);
    std::memcpy(Argument, bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // A password on the command line is read here, before anything else, and
    // cut out of argv at once; the arguments are read from these copies.
    std::map<const char*, QString> whole;
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
        if (const std::optional<QString> shown = Ticksheet::WithoutPassword(arguments.back())) {
            whole[argv[i]] = arguments.back();
            Overwrite(argv[i], *shown);
        }
    }
    QApplication::setApplicationName("ticksheet-view");
    QApplication::setApplicationVersion(TICKSHEET_VERSION);
    QCommandLineParser options;
    options.setApplicationDescription("Shows a CSV file or a database table with a check box on every row.");
    options.addHelpOption();
    options.addVersionOption();
    options.addOption({"table", "The table of the database to show (the first one when not given).", "name"});
    options.addOption(
        {"driver", "A Qt SQL driver (QPSQL, QSQLITE, ...) for a database named by a connection.", "driver"});
    options.addPositionalArgument("source", "A .csv, .tsv or SQLite file, or with --driver a connection.");
    // --help and --version need no display.
    if (options.parse(arguments) && (options.isSet("help") || options.isSet("help-all") || options.isSet("version"))) {
        QCoreApplication told(argc, argv);
        options.process(told);
    }

    const std::unique_ptr<QApplication> app = Vcl::StartWindowing(argc, argv);
    QApplication::setDesktopFileName("ticksheet-view");
    // The arguments Qt left in argv, taking out its own options, each whole.
    arguments.clear();
    for (int i = 0; i < argc; ++i)
        arguments << (whole.count(argv[i]) ? whole[argv[i]] : QString::fromLocal8Bit(argv[i]));
    // A command line it cannot read is a fault of what was given, as one of two sources is.
    if (!options.parse(arguments)) {
        std::fprintf(stderr, "ticksheet-view: %s\n", qPrintable(options.errorText()));
        return 2;
    }

    Ticksheet::ViewerWindow window;
    // An error of a gesture in the grid (a deletion the database refused) is shown, and the window goes on.
    // A deletion the user cancelled is what was asked for, and says nothing.
    Vcl::SetEventExceptionHandler([&](const std::exception& e) {
        if (!dynamic_cast<const Ticksheet::ECancelled*>(&e))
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
    return app->exec();
}
