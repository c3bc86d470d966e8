// Select-all through a release over the header box of a grid of 1,000,000
// records, with an OnSelectionChange handler and without one: the event
// must cost nothing per record. Best of five runs each; prints a RATIO line.
#include "GridForm.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Vcl;

namespace {

double SelectAllSeconds(TGridForm& Window)
{
    QWidget* w = Window.Grid->Widget();
    const TRect header = Window.Grid->CellRect(0, 0);
    const QPointF at(header.Left + 12, header.Top + 5);
    Window.Grid->SelectedRows()->Clear();
    QApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (Window.Grid->SelectedRows()->Count() != Window.DataSet->RecordCount())
        std::exit(3);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TGridForm window(1'000'000, 800, 600);
    int raised = 0;
    double with = 1e9, without = 1e9;
    for (int run = 0; run < 5; ++run) {
        window.Grid->SetOnSelectionChange(nullptr);
        without = std::min(without, SelectAllSeconds(window));
        window.Grid->SetOnSelectionChange([&](TObject*) { ++raised; });
        with = std::min(with, SelectAllSeconds(window));
    }
    std::printf("select all of 1,000,000: %.1f ms with a handler, %.1f ms without\n", with * 1e3, without * 1e3);
    std::printf("RATIO select_all_with_handler_vs_without %.3f 1.05\n", with / without);
    return 0;
}
