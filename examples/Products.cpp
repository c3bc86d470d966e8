// A Qt program's own model in a CheckGrid: 200 products in a
// QStandardItemModel, the grid beside a panel whose label follows the ticks.
#include <ticksheet/CheckGrid.h>

#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QStandardItemModel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QStandardItemModel products(0, 3);
    products.setHorizontalHeaderLabels({"Product", "Stock", "Price"});
    const QStringList names = {"Apple", "Brioche", "Crème fraîche", "Damson jam", "Emmental"};
    for (int i = 0; i < 200; ++i) {
        auto* name = new QStandardItem(QString("%1 %2").arg(names[i % names.size()]).arg(i / names.size() + 1));
        auto* stock = new QStandardItem;
        stock->setData(i * 7 % 50, Qt::DisplayRole);
        auto* price = new QStandardItem;
        price->setData(1.25 + i % 9 * 0.5, Qt::DisplayRole);
        products.appendRow({name, stock, price});
    }

    QSplitter window;
    window.setWindowTitle("Products");
    auto* grid = new Ticksheet::CheckGrid;
    grid->setModel(&products);
    grid->setAccessibleName("Products"); // what a screen reader calls the table
    auto* summary = new QLabel;
    summary->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    summary->setMargin(12);
    window.addWidget(grid);
    window.addWidget(summary);
    window.setStretchFactor(0, 1);

    // The label follows every change of the ticks: how many, and what they are worth.
    const auto update = [&] {
        double value = 0;
        for (int row : grid->checkedRows())
            value += products.item(row, 1)->data(Qt::DisplayRole).toInt() *
                     products.item(row, 2)->data(Qt::DisplayRole).toDouble();
        summary->setText(QString("%1 of %2 ticked\nstock value %3")
                             .arg(grid->checkedCount())
                             .arg(products.rowCount())
                             .arg(QLocale().toString(value, 'f', 2)));
    };
    QObject::connect(grid, &Ticksheet::CheckGrid::checkedRowsChanged, summary, update);
    update();

    window.resize(640, 420);
    window.show();
    return app.exec();
}
