// ticksheet-view: a CSV file or a database table in a check-box grid.
//   ticksheet-view FILE.csv [--encoding E] [--separator C] [--no-titles] [--decimal-comma] [--text COLUMN]...
//   ticksheet-view FILE.sqlite [--table NAME]
//   ticksheet-view --driver QPSQL --table NAME "host=... dbname=... user=..."
#include "Connection.h"
#include "CsvFile.h"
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

// The options of reading a CSV file that the command line gives; throws
// std::invalid_argument with a message for a value it does not take.
Ticksheet::TCsvOptions CsvOptions(const QCommandLineParser& Options)
{
    Ticksheet::TCsvOptions read;
    if (Options.isSet("encoding")) {
        const QString name = Options.value("encoding").toLower().remove('-').remove('_');
        if (name == "utf8")
            read.Encoding = Ticksheet::TCsvEncoding::Utf8;
        else if (name == "windows1252" || name == "cp1252")
            read.Encoding = Ticksheet::TCsvEncoding::Windows1252;
        else if (name == "latin1" || name == "iso88591")
            read.Encoding = Ticksheet::TCsvEncoding::Latin1;
        else
            throw std::invalid_argument("--encoding is utf-8, windows-1252 or latin-1, not '" +
                                        Options.value("encoding").toStdString() + "'");
    }
    if (Options.isSet("separator")) {
        const QString separator = Options.value("separator");
        if (separator == "tab" || separator == "\\t")
            read.Separator = '\t';
        else if (separator.size() == 1 && separator[0].unicode() < 0x80 && separator != "\"")
            read.Separator = char(separator[0].unicode());
        else
            throw std::invalid_argument("--separator is one character (or 'tab'), not '" + separator.toStdString() +
                                        "'");
    }
    if (Options.isSet("no-titles"))
        read.Titles = Ticksheet::TCsvChoice::No;
    if (Options.isSet("decimal-comma"))
        read.DecimalComma = Ticksheet::TCsvChoice::Yes;
    for (const QString& column : Options.values("text"))
        read.TextColumns.push_back(column.toStdString());
    return read;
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
    options.addOption({"encoding",
                       "A CSV file's encoding: utf-8, windows-1252 or latin-1 (found from the file when not given).",
                       "encoding"});
    options.addOption({"separator",
                       "The character between a CSV file's fields, or 'tab' (found from the file when not "
                       "given).",
                       "character"});
    options.addOption({"no-titles", "A CSV file's first line is a record, not its titles."});
    options.addOption({"decimal-comma", "A CSV file's numbers have a decimal comma (1,5)."});
    options.addOption(
        {"text", "Reads a CSV file's column, by its title or its number from 1, as text (may be repeated).", "column"});
    options.addPositionalArgument("source", "A CSV or SQLite file, or with --driver a connection.");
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
                window.openFile(sources[0], options.value("table"), CsvOptions(options));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ticksheet-view: %s\n", e.what());
            return 2;
        }
    }
    window.show();
    return app->exec();
}
