// The viewer's filter over ten million rows of a CSV file, every column
// searched for "Berlin": done on the machine's cores while the window's
// thread goes on, beside a plain loop doing the same match on one core
// over the cells' texts made beforehand; and the longest the window's
// thread went without running a 10 ms timer meanwhile. Prints RATIO lines.
#include "CheckGrid.h"
#include "LongWork.h"
#include "Report.h"
#include "Ticksheet.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Rows = 10'000'000;
const char* const Sought = "Berlin";
const char* const Cities[] = {"Amsterdam", "Berlin", "Cairo", "Dublin", "Essen", "Florence", "Geneva", "Hamburg"};

// Id, Name, City and Amount: one row in eight in Berlin.
void WriteTable(const std::string& Path)
{
    std::ofstream out(Path, std::ios::binary);
    out << "Id,Name,City,Amount\n";
    std::string line;
    for (int r = 1; r <= Rows; ++r) {
        line = std::to_string(r);
        line += ",Name";
        line += std::to_string(r * 7 % 1'000'003);
        line += ',';
        line += Cities[r % 8];
        line += ',';
        line += std::to_string(r % 100'000);
        line += '.';
        line += std::to_string(10 + r % 90);
        line += '\n';
        out << line;
    }
}

// The cells' texts as the grid shows them, one after another.
struct TTexts {
    std::string Chars;
    std::vector<std::uint32_t> Ends; // row by row, column by column
    int Columns = 0;
};

TTexts CellTexts(const Vcl::TCustomDBGrid& Grid)
{
    TTexts texts;
    texts.Columns = Grid.ColumnCount();
    texts.Ends.reserve(std::size_t(Rows) * std::size_t(texts.Columns));
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < texts.Columns; ++c) {
            texts.Chars += Grid.CellText(r, c);
            texts.Ends.push_back(std::uint32_t(texts.Chars.size()));
        }
    return texts;
}

// The plain loop: a row is kept when one of its cells holds the text.
int Baseline(const TTexts& Texts)
{
    const Vcl::TTextSearch search(Sought);
    int kept = 0;
    std::uint32_t from = 0;
    for (std::size_t r = 0, cell = 0; r < std::size_t(Rows); ++r) {
        bool found = false;
        for (int c = 0; c < Texts.Columns; ++c, ++cell) {
            const std::uint32_t to = Texts.Ends[cell];
            found = found || search.FoundIn(std::string_view(Texts.Chars).substr(from, to - from));
            from = to;
        }
        kept += found;
    }
    return kept;
}

struct TFilterRun {
    double Seconds;
    double LongestGapMs;
    int Shown;
};

// Types the text into the filter field and waits for the rows shown; the
// time runs from the end of the typing's pause.
TFilterRun Filter(Ticksheet::ViewerWindow& Window, const QString& Text)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    Window.filterField()->setText(Text);
    QTest::qWait(Ticksheet::ViewerWindow::FilterDelayMs - 20);
    clock.start();
    tick.start();
    const auto shown = [&] { return Window.grid()->filterText() == Text && !Window.longWork()->running(); };
    while (!shown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The wait before the pause ended is not the filter's.
    const double seconds = double(std::max<qint64>(0, clock.elapsed() - 20)) / 1e3;
    tick.stop();
    return {seconds, double(longest), Window.grid()->ticksheet()->AccessibleRecordCount()};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const std::string path = QDir::temp().filePath("ticksheet-longwork-bench.csv").toStdString();
    WriteTable(path);
    Ticksheet::ViewerWindow window;
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.openFile(QString::fromStdString(path));
    // A file this big is read in the background: the filter is timed over all of it.
    if (!QTest::qWaitFor([&] { return !window.isLoading(); }, 600'000))
        return 1;
    std::remove(path.c_str());

    double ours = 1e9, longestGap = 0;
    int shown = 0;
    for (int run = 0; run < 3; ++run) {
        const TFilterRun r = Filter(window, Sought);
        std::printf("filter %d: %.3f s, longest gap %.0f ms, %d rows\n", run, r.Seconds, r.LongestGapMs, r.Shown);
        ours = std::min(ours, r.Seconds);
        longestGap = std::max(longestGap, r.LongestGapMs);
        shown = r.Shown;
        Filter(window, {});
    }
    const TTexts texts = CellTexts(*window.grid()->ticksheet());
    double baseline = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        const int kept = Baseline(texts);
        baseline = std::min(baseline, double(clock.nsecsElapsed()) / 1e9);
        if (kept != shown) {
            std::fprintf(stderr, "the filter kept %d rows, the loop %d\n", shown, kept);
            return 1;
        }
    }
    std::printf("plain loop: %.3f s\n", baseline);
    Ratio("filter_10m_vs_loop", ours / baseline, 3);
    Ratio("filter_10m_ui_gap_ms", longestGap, 50);
    return 0;
}
