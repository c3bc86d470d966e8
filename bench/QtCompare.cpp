// The same user-level work done two ways at 1,000,000 records: the demo's
// window (our check-box grid on our dataset, its own "Get Salary Sum"
// handler) and a QTableView over a QAbstractTableModel with the check boxes
// drawn from its QItemSelectionModel, both 800 x 600.
//
// all:   tick every row (ours: a click on the header box; Qt: one
//        whole-range selection), repaint, sum the selected Salary, untick
//        one row, repaint, sum again.
// ticks: tick 1,000 scattered rows through the public operations (ours:
//        move the cursor and toggle CurrentRowSelected; Qt: select with
//        Toggle | Rows), repaint, sum.
// ticks-repaint: the same with the toolkit's repaint after each tick.
//
// Qt sums either as a careful program does, walking the selection's
// ranges, or through selectedRows().
//
//   QtCompare                 runs each side in a process of its own, prints RATIO lines
//   QtCompare WORK SIDE N     runs one (WORK all|ticks|ticks-repaint, SIDE ours|qt-ranges|qt-rows), prints its seconds
#include "DemoForm.h"
#include "EmployeeTable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Vcl;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point Since)
{
    return std::chrono::duration<double>(Clock::now() - Since).count();
}

// The rows the ticks work ticks: 1,000 spread over the records, in no order.
std::vector<int> ScatteredRows(int N)
{
    std::vector<int> rows;
    for (int k = 0; k < 1000; ++k)
        rows.push_back(int((k * 7919LL + 13) % N));
    return rows;
}

// ---------------------------------------------------------------- ours

double Ours(const std::string& Work, int N)
{
    TDemo demo(N, 800, 600);
    TDemo::AnswerMessageBoxes();
    TDataSet& ds = *demo.Form().ClientDataSet1;
    TBookmarkList& selected = *demo.Form().DBGrid1->SelectedRows();

    const auto start = Clock::now();
    if (Work != "all") {
        for (int row : ScatteredRows(N)) {
            ds.MoveBy(row - (ds.RecNo() - 1));
            selected.SetCurrentRowSelected(!selected.CurrentRowSelected());
            if (Work == "ticks-repaint")
                QApplication::processEvents();
        }
        QApplication::processEvents();
        demo.ClickSum();
        const double seconds = Seconds(start);
        if (selected.Count() != 1000 || TDemo::LastMessage().empty())
            std::exit(3);
        return seconds;
    }
    demo.ReleaseOverHeader(); // tick all
    QApplication::processEvents();
    demo.ClickSum();
    const std::string all = TDemo::LastMessage();
    demo.ClickRowBox(3); // untick one
    QApplication::processEvents();
    demo.ClickSum();
    const double seconds = Seconds(start);
    if (!demo.AllSelectedAndSummed() && selected.Count() == N - 1 && TDemo::LastMessage() != all)
        return seconds;
    std::exit(3);
}

// ---------------------------------------------------------------- plain Qt

double PlainQt(const std::string& Work, const std::string& Side, int N)
{
    TEmployeeTable table(N, 800, 600);
    TEmployees& model = table.Model;

    QItemSelectionModel* selection = table.View.selectionModel();
    const auto sum = [&] {
        double total = 0;
        if (Side == "qt-rows") {
            for (const QModelIndex& i : selection->selectedRows())
                total += model.Rows[std::size_t(i.row())].Salary;
            return total;
        }
        for (const QItemSelectionRange& range : selection->selection())
            for (int row = range.top(); row <= range.bottom(); ++row)
                total += model.Rows[std::size_t(row)].Salary;
        return total;
    };

    const auto start = Clock::now();
    if (Work != "all") {
        for (int row : ScatteredRows(N)) {
            selection->select(model.index(row, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
            if (Work == "ticks-repaint")
                QApplication::processEvents();
        }
        QApplication::processEvents();
        const double total = sum();
        const double seconds = Seconds(start);
        if (!(total > 0))
            std::exit(3);
        return seconds;
    }
    selection->select(QItemSelection(model.index(0, 0), model.index(N - 1, 5)),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::processEvents();
    const double all = sum();
    selection->select(model.index(2, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    QApplication::processEvents();
    const double less = sum();
    const double seconds = Seconds(start);
    if (!(less < all))
        std::exit(3);
    return seconds;
}

// Runs one side in a process of its own, at most Limit seconds; negative
// when it was stopped.
double RunSide(const char* Self, const std::string& Work, const std::string& Side, int N, int Limit)
{
    const std::string args = Work + " " + Side + " " + std::to_string(N);
    const std::string out = "/tmp/qtcompare-" + Work + "-" + Side;
    const std::string command = "QT_QPA_PLATFORM=offscreen timeout " + std::to_string(Limit) + " " + Self + " " + args +
                                " > " + out + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return -1;
    double seconds = -1;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "%lf", &seconds) != 1)
            seconds = -1;
        std::fclose(f);
    }
    return seconds;
}

// The best of Runs runs of one side.
double Best(const char* Self, const std::string& Work, const std::string& Side, int N, int Runs)
{
    double best = -1;
    for (int i = 0; i < Runs; ++i) {
        const double s = RunSide(Self, Work, Side, N, 120);
        if (s >= 0 && (best < 0 || s < best))
            best = s;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4) {
        QApplication app(argc, argv);
        const std::string work = argv[1], side = argv[2];
        const int n = std::atoi(argv[3]);
        std::printf("%.6f\n", side == "ours" ? Ours(work, n) : PlainQt(work, side, n));
        return 0;
    }
    constexpr int N = 1'000'000;
    constexpr int Runs = 3;
    const double ours = Best(argv[0], "all", "ours", N, Runs);
    const double ranges = Best(argv[0], "all", "qt-ranges", N, Runs);
    const double rows = Best(argv[0], "all", "qt-rows", N, Runs);
    std::printf("all at %d: ours %.4f s, Qt by ranges %.4f s, Qt by selectedRows() %.4f s\n", N, ours, ranges, rows);
    if (ours < 0 || ranges < 0 || rows < 0)
        return 1;
    std::printf("RATIO qt_ranges_vs_ours_%d %.2f 8 (at least)\n", N, ranges / ours);
    std::printf("RATIO qt_rows_vs_ours_%d %.2f -\n", N, rows / ours);

    // Ours over Qt's by ranges for Work, as the RATIO line Case; false when a side failed.
    const auto ticks = [&](const char* Work, const char* Case) {
        const double oursTicks = Best(argv[0], Work, "ours", N, Runs);
        const double qtTicks = Best(argv[0], Work, "qt-ranges", N, Runs);
        std::printf("%s at %d: ours %.4f s, Qt %.4f s\n", Work, N, oursTicks, qtTicks);
        if (oursTicks < 0 || qtTicks < 0)
            return false;
        std::printf("RATIO %s %.3f 1\n", Case, oursTicks / qtTicks);
        return true;
    };
    return ticks("ticks", "ticks_api_ours_vs_qt") && ticks("ticks-repaint", "ticks_scroll_ours_vs_qt") ? 0 : 1;
}
