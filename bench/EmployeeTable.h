// The demo's records in a plain Qt table: a QTableView over a
// QAbstractTableModel whose first column's check boxes show the rows of
// the view's QItemSelectionModel, shown at a given size.
#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

#include <stdexcept>
#include <vector>

struct TEmployeeRow {
    int EmpNo;
    QString LastName, FirstName, PhoneExt;
    QDate HireDate;
    double Salary;
};

class TEmployees : public QAbstractTableModel {
public:
    std::vector<TEmployeeRow> Rows;
    QItemSelectionModel* Selection = nullptr;

    int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex& Index, int Role) const override
    {
        const TEmployeeRow& r = Rows[std::size_t(Index.row())];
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

// N generated employees, as the demo's generated records hold them, in a
// view of Width x Height pixels, shown and painted once.
class TEmployeeTable {
public:
    TEmployeeTable(int N, int Width, int Height)
    {
        Model.Rows.reserve(std::size_t(N));
        for (int i = 1; i <= N; ++i)
            Model.Rows.push_back({i, "Last" + QString::number(i), "First" + QString::number(i),
                                  i % 7 == 0 ? QString() : QString::number(i % 1000), QDate(1990, 1 + i % 12, 1),
                                  1000.0 * i + 0.25});
        View.setModel(&Model);
        View.setSelectionBehavior(QAbstractItemView::SelectRows);
        View.setSelectionMode(QAbstractItemView::MultiSelection);
        Model.Selection = View.selectionModel();
        View.resize(Width, Height);
        View.show();
        if (!QTest::qWaitForWindowExposed(&View))
            throw std::runtime_error("the plain Qt table was not shown");
        View.viewport()->repaint();
    }

    TEmployees Model;
    QTableView View;
};
