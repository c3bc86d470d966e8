// The same user-level work done two ways, at 10,000 and 1,000,000 records:
// our check-box grid on our dataset, and a QTableView over a
// QAbstractTableModel with the check boxes drawn from its
// QItemSelectionModel. The work: tick every row, repaint, sum the selected
// Salary, untick one row, repaint, sum again. Each repaint is the one the
// toolkit does for what the change invalidated.
//
//   QtCompare            runs both at both sizes and prints RATIO lines
//   QtCompare ours|qt N  runs one and prints its seconds
#include "GridForm.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point Since)
{
    return std::chrono::duration<double>(Clock::now() - Since).count();
}

void ClickAt(QWidget* W, QPoint P)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(P), QPointF(W->mapToGlobal(P)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(W, &e);
    }
}

// ---------------------------------------------------------------- ours

double Ours(int N)
{
    TGridForm window(N, 800, 600);
    TClientDataSet* ds = window.DataSet;
    Ticksheet::TTicksheet* grid = window.Grid;

    const auto sum = [&] {
        TDisableControlsGuard disabled(*ds);
        double total = 0;
        TBookmarkList& selected = *grid->SelectedRows();
        const int count = selected.Count();
        for (int i = 0; i < count; ++i) {
            ds->GotoBookmark(selected.Items(i));
            total += ds->FieldByName("Salary")->AsFloat();
        }
        return total;
    };
    const TRect header = grid->CellRect(0, 0);
    const TRect third = grid->CellRect(0, 3);

    const auto start = Clock::now();
    ClickAt(grid->Widget(), {header.Left + 12, header.Top + 5}); // tick all
    QApplication::processEvents();
    const double all = sum();
    ClickAt(grid->Widget(), {third.Left + 12, third.Top + 5}); // untick one
    QApplication::processEvents();
    const double less = sum();
    const double seconds = Seconds(start);
    if (!(less < all) || grid->SelectedRows()->Count() != N - 1)
        std::exit(3);
    return seconds;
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

double PlainQt(int N)
{
    TEmployees model;
    model.Rows.reserve(std::size_t(N));
    for (int i = 1; i <= N; ++i)
        model.Rows.push_back({i, "Lastname" + QString::number(i % 1000), "First" + QString::number(i % 100),
                              QString::number(i % 1000), QDate(1990, 1 + i % 12, 1 + i % 28),
                              20000.0 + (i % 5000) * 7.25});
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
        for (const QModelIndex& i : selection->selectedRows())
            total += model.Rows[std::size_t(i.row())].Salary;
        return total;
    };

    const auto start = Clock::now();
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
double RunSide(const char* Self, const char* Side, int N, int Limit)
{
    const std::string out = "/tmp/qtcompare-" + std::string(Side) + "-" + std::to_string(N);
    const std::string command = "QT_QPA_PLATFORM=offscreen timeout " + std::to_string(Limit) + " " + Self + " " + Side +
                                " " + std::to_string(N) + " > " + out + " 2>/dev/null";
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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {
        QApplication app(argc, argv);
        const int n = std::atoi(argv[2]);
        // The best of three runs for the small size; one for the large.
        double best = 1e9;
        for (int i = 0; i < (n <= 100'000 ? 3 : 1); ++i)
            best = std::min(best, std::string(argv[1]) == "qt" ? PlainQt(n) : Ours(n));
        std::printf("%.6f\n", best);
        return 0;
    }
    constexpr int Limit = 60;
    double oursLarge = 0;
    double oursSmall = 0;
    for (int n : {10'000, 1'000'000}) {
        const double ours = RunSide(argv[0], "ours", n, 600);
        const double qt = RunSide(argv[0], "qt", n, Limit);
        std::printf("N=%d ours %.4f s, plain Qt %s\n", n, ours,
                    qt < 0 ? "stopped after 60 s" : (std::to_string(qt) + " s").c_str());
        const char* bound = n == 10'000 ? "100" : "-";
        if (qt < 0)
            std::printf("RATIO qt_vs_ours_%d >%.1f %s\n", n, Limit / ours, bound);
        else
            std::printf("RATIO qt_vs_ours_%d %.2f %s\n", n, qt / ours, bound);
        (n == 10'000 ? oursSmall : oursLarge) = ours;
    }
    std::printf("RATIO ours_1m_vs_10k %.1f 150\n", oursLarge / oursSmall);
    return 0;
}
