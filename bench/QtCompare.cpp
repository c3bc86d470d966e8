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
//
// Qt sums either as a careful program does, walking the selection's
// ranges, or through selectedRows().
//
//   QtCompare                 runs each side in a process of its own, prints RATIO lines
//   QtCompare WORK SIDE N     runs one (WORK all|ticks, SIDE ours|qt-ranges|qt-rows), prints its seconds
#include "DemoForm.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QTableView>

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
    if (Work == "ticks") {
        for (int row : ScatteredRows(N)) {
            ds.MoveBy(row - (ds.RecNo() - 1));
            selected.SetCurrentRowSelected(!selected.CurrentRowSelected());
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

struct TRow {
    int EmpNo;
    QString LastName, FirstName, PhoneExt;
    QDate HireDate;
    double Salary;
};

class TEmployees : public QAbstractTableModel {
public:
    std::vector<TRow> Rows;
    QItemSelectionModel* Selection = nullptr;

    int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex& Index, int Role) const override
    {
        const TRow& r = Rows[std::size_t(Index.row())];
        if (Role == Qt::CheckStateRole && Index.column() == 0)
            return Selection && Selection->isRowSelected(Index.row()) ? Qt::Checked : Qt::Unchecked;
        if (Role != Qt::DisplayRole)
            return {};
        switch (Index.column()) {
        case 0: return r.EmpNo;
        case 1: return r.LastName;
        case 2: return r.FirstName;
        case 3: return r.PhoneExt;
        case 4: return r.HireDate;
        default: return r.Salary;
        }
    }
    Qt::ItemFlags flags(const QModelIndex& Index) const override
    {
        return QAbstractTableModel::flags(Index) | Qt::ItemIsUserCheckable;
    }
};

double PlainQt(const std::string& Work, const std::string& Side, int N)
{
    TEmployees model;
    model.Rows.reserve(std::size_t(N));
    for (int i = 1; i <= N; ++i)
        model.Rows.push_back({i, "Last" + QString::number(i), "First" + QString::number(i),
                              i % 7 == 0 ? QString() : QString::number(i % 1000), QDate(1990, 1 + i % 12, 1),
                              1000.0 * i + 0.25});
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::MultiSelection);
    model.Selection = view.selectionModel();
    view.resize(800, 600);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        std::exit(2);
    view.viewport()->repaint();

    QItemSelectionModel* selection = view.selectionModel();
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
    if (Work == "ticks") {
        for (int row : ScatteredRows(N))
            selection->select(model.index(row, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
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
    std::printf("RATIO qt_ranges_vs_ours_%d %.2f 10 (at least)\n", N, ranges / ours);
    std::printf("RATIO qt_rows_vs_ours_%d %.2f -\n", N, rows / ours);

    const double oursTicks = Best(argv[0], "ticks", "ours", N, Runs);
    const double qtTicks = Best(argv[0], "ticks", "qt-ranges", N, Runs);
    std::printf("ticks at %d: ours %.4f s, Qt %.4f s\n", N, oursTicks, qtTicks);
    if (oursTicks < 0 || qtTicks < 0)
        return 1;
    std::printf("RATIO ticks_api_ours_vs_qt %.3f 1\n", oursTicks / qtTicks);
    return 0;
}
