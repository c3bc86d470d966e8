// Loads a form made in Qt Designer with QUiLoader, which makes its grid
// through the installed Designer plugin, and checks that the grid is the
// program's own class: qobject_cast finds it, and it ticks rows of a model
// set on it. The form sets currentRow before there is a row, which must
// warn, not abort. Exit code 0 when all holds.
#include <ticksheet/CheckGrid.h>

#include <QApplication>
#include <QFile>
#include <QStandardItemModel>
#include <QUiLoader>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::addLibraryPath(TICKSHEET_PLUGIN_DIR);
    QUiLoader loader;
    QFile file(TICKSHEET_FORM);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("form consumer: cannot read %s: FAILED\n", TICKSHEET_FORM);
        return 1;
    }
    const std::unique_ptr<QWidget> form(loader.load(&file));
    if (!form) {
        std::printf("form consumer: %s: FAILED\n", qPrintable(loader.errorString()));
        return 1;
    }
    auto* grid = qobject_cast<Ticksheet::CheckGrid*>(form->findChild<QWidget*>("checkGrid"));
    if (!grid) {
        std::printf("form consumer: the form's grid is not a Ticksheet::CheckGrid (plugins: %s): FAILED\n",
                    qPrintable(loader.pluginPaths().join(", ")));
        return 1;
    }
    QStandardItemModel products(3, 1);
    for (int r = 0; r < 3; ++r)
        products.setData(products.index(r, 0), QString("Product %1").arg(r));
    grid->setModel(&products);
    grid->setRowChecked(1, true);
    const bool ok = grid->isSortingEnabled() && grid->checkedRows() == QList<int>{1};
    std::printf("form consumer: Ticksheet::CheckGrid from the form, sorting %s, ticked row %d: %s\n",
                grid->isSortingEnabled() ? "on" : "off", grid->checkedRows().value(0, -1), ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
