// A plain Qt main window with a check-box grid over orders built in code:
// tick orders, and the status bar shows how many and their total.
#include <ticksheet/DBClient.h>
#include <ticksheet/Ticksheet.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWidget>

using namespace Vcl;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    // The dataset, its data source and the grid belong to one owner.
    TComponent owner(nullptr);
    auto* orders = new TClientDataSet(&owner);
    orders->FieldDefs().Add("OrderNo", ftInteger);
    orders->FieldDefs().Add("Customer", ftString, 24);
    orders->FieldDefs().Add("Ordered", ftDateTime);
    orders->FieldDefs().Add("Amount", ftFloat);
    orders->CreateDataSet();
    const char* customers[] = {"Alder & Sons", "Birch Ltd", "Cedar Works", "Dogwood Inc", "Elm Street Cafe"};
    for (int i = 1; i <= 5000; ++i)
        orders->AppendRecord({i, std::string(customers[i % 5]), 45000.0 + i / 7, (i * 37 % 1000) + 0.5});
    orders->First();

    auto* source = new TDataSource(&owner);
    source->SetDataSet(orders);
    auto* grid = new Ticksheet::TTicksheet(&owner);
    grid->SetOptions(grid->Options() | dgMultiSelect);
    grid->SetDataSource(source);

    QMainWindow window;
    window.setWindowTitle("Orders");
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel("Tick the orders to invoice; the box at the top left ticks them all."));
    layout->addWidget(grid->Widget(), 1); // the grid takes the room there is
    auto* clear = new QPushButton("Untick all");
    layout->addWidget(clear, 0, Qt::AlignRight);
    window.setCentralWidget(central);
    auto* status = new QLabel;
    window.statusBar()->addWidget(status);

    // The status line follows every change of the ticks.
    const auto update = [&] {
        TBookmarkList& ticked = *grid->SelectedRows();
        double total = 0;
        {
            const TBookmark current = orders->Bookmark();
            TDisableControlsGuard quiet(*orders);
            for (int i = 0; i < ticked.Count(); ++i) {
                orders->GotoBookmark(ticked.Items(i));
                total += orders->FieldByName("Amount")->AsFloat();
            }
            orders->GotoBookmark(current);
        }
        status->setText(QString("%1 of %2 selected, total %3")
                            .arg(ticked.Count())
                            .arg(orders->RecordCount())
                            .arg(QString::fromStdString(FloatToStr(total))));
    };
    grid->SetOnSelectionChange([&](TObject*) { update(); });
    QObject::connect(clear, &QPushButton::clicked, [&] { grid->SelectedRows()->Clear(); });
    update();

    window.resize(560, 480);
    window.show();
    return app.exec();
}
