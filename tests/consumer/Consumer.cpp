// Builds a dataset in code, shows it in a check-box grid inside a Qt
// layout, presses a row's box with a real mouse event, and checks the
// selection event and the selection; then shows a Qt model in the Qt
// widget, ticks a row from code and checks its signal and rows. Exit code
// 0 when all holds.
//
// It lives beside names a Qt program on X may have: X11's own types before
// the grid's headers, Xlib after them, and global names of its own that
// the grid's platform also uses, inside its namespace.
#include <X11/Xmd.h>

#include <ticksheet/CheckGrid.h>
#include <ticksheet/DBClient.h>
#include <ticksheet/ModelDataSet.h>
#include <ticksheet/Ticksheet.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWidget>

#include <X11/Xlib.h>

#include <cstdio>

struct Exception {
    const char* What;
};
struct Rect {
    int Width, Height;
};
const int Null = 0;
// More of the platform's names, the program's own here: none clashes.
int TComponent, TDBGrid, TForm, Application, ShowMessage, FloatToStr, SameText, clWindow, MessageBox, UINT, HDC, WORD,
    VK_SPACE, DrawFrameControl;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    using Vcl::TClientDataSet, Vcl::TComponent, Vcl::TDataSource, Vcl::TObject, Vcl::TRect, Vcl::ftInteger,
        Vcl::ftString, Vcl::dgMultiSelect;
    QApplication app(argc, argv);
    const Exception unused{"a program's own"};
    const Rect size{320, 200};
    (void)unused;

    TComponent owner(nullptr);
    auto* items = new TClientDataSet(&owner);
    items->FieldDefs().Add("No", ftInteger);
    items->FieldDefs().Add("Name", ftString, 10);
    items->CreateDataSet();
    for (int i = 1; i <= 3; ++i)
        items->AppendRecord({i, "Item " + std::to_string(i)});
    items->First();
    auto* source = new TDataSource(&owner);
    source->SetDataSet(items);
    auto* grid = new Ticksheet::TTicksheet(&owner);
    grid->SetOptions(grid->Options() | dgMultiSelect);
    grid->SetDataSource(source);
    int raised = 0;
    grid->SetOnSelectionChange([&](TObject*) { ++raised; });

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(grid->Widget());
    window.resize(size.Width, size.Height + Null);
    window.show();
    app.processEvents();

    // A left press and release on the box of the second row.
    const TRect box = grid->CellRect(0, 2);
    const QPointF at((box.Left + box.Right) / 2.0, (box.Top + box.Bottom) / 2.0);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, grid->Widget()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid->Widget(), &e);
    }

    const bool ok = raised == 1 && grid->SelectedRows()->Count() == 1 && items->FieldByName("No")->AsInteger() == 2 &&
                    grid->SelectedRows()->CurrentRowSelected();
    std::printf("consumer: %d event(s), %d selected, current No %d: %s\n", raised, grid->SelectedRows()->Count(),
                items->FieldByName("No")->AsInteger(), ok ? "passed" : "FAILED");

    QStandardItemModel products(4, 1);
    for (int r = 0; r < 4; ++r)
        products.setData(products.index(r, 0), QString("Product %1").arg(r));
    Ticksheet::CheckGrid checkGrid;
    checkGrid.setModel(&products);
    int changes = 0;
    QObject::connect(&checkGrid, &Ticksheet::CheckGrid::checkedRowsChanged, [&] { ++changes; });
    checkGrid.setRowChecked(2, true);
    products.removeRow(0);
    const bool widgetOk = changes == 1 && checkGrid.checkedRows() == QList<int>{1} && checkGrid.currentRow() == 0 &&
                          qobject_cast<Ticksheet::TModelDataSet*>(checkGrid.dataSet()) != nullptr;
    std::printf("consumer: CheckGrid %d signal(s), ticked row %d: %s\n", changes, checkGrid.checkedRows().value(0, -1),
                widgetOk ? "passed" : "FAILED");
    return ok && widgetOk ? 0 : 1;
}
