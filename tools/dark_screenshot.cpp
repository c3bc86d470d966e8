// Renders a CheckGrid under a dark application palette, with rows ticked,
// to the PNG file named on the command line (docs/dark.png).
#include "CheckGrid.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QStyleFactory>

#include <cstdio>

// Renders a CheckGrid of ten sample rows, with rows 1, 2 and 6 ticked, to the PNG path given as
// the only argument. It exits with 2 on a wrong argument count, 1 when the image cannot be saved
// and 0 otherwise. The Fusion style and the dark palette are set application-wide before the grid
// exists, so the grid takes them from the start. processEvents runs before grab so that the shown
// window has laid out and painted first.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dark_screenshot <file.png>\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Button, QColor(53, 53, 57));
    dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    dark.setColor(QPalette::Light, QColor(90, 90, 96));
    dark.setColor(QPalette::Midlight, QColor(70, 70, 75));
    dark.setColor(QPalette::Dark, QColor(25, 25, 27));
    dark.setColor(QPalette::Mid, QColor(40, 40, 44));
    dark.setColor(QPalette::Shadow, QColor(10, 10, 10));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // Only the disabled colour group gets a grey text; the other groups keep the light text set
    // above.
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    QApplication::setPalette(dark);

    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({"Name", "City", "Balance"});
    const char* names[] = {"Ada Byron",    "Grace Hopper",  "Alan Turing", "Edsger Dijkstra", "Barbara Liskov",
                           "Donald Knuth", "Frances Allen", "John Backus", "Niklaus Wirth",   "Radia Perlman"};
    const char* cities[] = {"London", "New York", "Wilmslow", "Nuenen", "Boston"};
    for (int i = 0; i < 10; ++i) {
        auto* balance = new QStandardItem;
        // Kept as a number, not text: row 0 holds 1250.5 and row 9 holds 12505 - 2997 = 9508.
        balance->setData(1250.5 * (i + 1) - 37 * i * i, Qt::DisplayRole);
        // i % 5 wraps the five cities over ten rows, so row 5 is London again.
        model.appendRow({new QStandardItem(names[i]), new QStandardItem(cities[i % 5]), balance});
    }
    Ticksheet::CheckGrid grid;
    grid.setModel(&model);
    for (int row : {1, 2, 6})
        grid.setRowChecked(row, true);
    grid.setCurrentRow(6);
    grid.resize(420, 232);
    grid.show();
    QApplication::processEvents();
    return grid.grab().save(argv[1]) ? 0 : 1;
}
