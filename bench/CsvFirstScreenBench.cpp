// The viewer's first screen of a CSV file: the time from openFile to the
// grid's first paint of its rows, for a file of 10,000,000 rows over one
// of 1,000. The large file's rest is read in the background, which this
// does not wait for.
#include "CheckGrid.h"
#include "Report.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// A file of Rows records of four columns: an id, a name, an amount, a date.
QString WriteRows(const QDir& Dir, long Rows)
{
    const QString path = Dir.filePath(QString("rows-%1.csv").arg(Rows));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    std::string text = "Id,Name,Amount,Day\n";
    for (long i = 0; i < Rows; ++i) {
        const long cents = (i * 7919) % 10'000'000;
        text += std::to_string(i + 1) + ",name " + std::to_string(i % 977) + "," + std::to_string(cents / 100) + "." +
                std::to_string(100 + cents % 100).substr(1) + ",2024-03-" + std::to_string(10 + i % 19) + "\n";
        if (text.size() > (1 << 24)) {
            file.write(text.data(), qint64(text.size()));
            text.clear();
        }
    }
    file.write(text.data(), qint64(text.size()));
    return path;
}

// Notes when the widget it watches paints.
class TPainted : public QObject {
public:
    bool Painted = false;
    bool eventFilter(QObject* Watched, QEvent* E) override
    {
        Painted = Painted || E->type() == QEvent::Paint;
        return QObject::eventFilter(Watched, E);
    }
};

// The fastest of Runs: seconds from openFile to the grid's first paint after it.
double FirstScreen(const QString& Path, int Runs)
{
    double best = 1e9;
    for (int r = 0; r < Runs; ++r) {
        Ticksheet::ViewerWindow window;
        window.resize(1024, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "the window did not show\n");
        QCoreApplication::processEvents();
        TPainted painted;
        QWidget* grid = window.grid();
        grid->installEventFilter(&painted);
        for (QWidget* child : grid->findChildren<QWidget*>())
            child->installEventFilter(&painted);
        QElapsedTimer timer;
        timer.start();
        window.openFile(Path);
        while (!painted.Painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString small = WriteRows(QDir(dir.path()), 1000), large = WriteRows(QDir(dir.path()), 10'000'000);
    const double first = FirstScreen(small, 7), big = FirstScreen(large, 7);
    std::printf("first screen: 1,000 rows %.1f ms, 10,000,000 rows %.1f ms\n", first * 1e3, big * 1e3);
    Ratio("csv_first_screen_10m_vs_1k", big / first, 2);
    return 0;
}
