// A program's own table model as the benchmarks feed CheckGrid: N rows of
// an id, an amount and a name, held in vectors.
#pragma once

#include <QAbstractTableModel>

#include <vector>

class TTableModel : public QAbstractTableModel {
public:
    explicit TTableModel(int Rows) : FIds(std::size_t(Rows)), FAmounts(std::size_t(Rows))
    {
        for (int r = 0; r < Rows; ++r) {
            FIds[std::size_t(r)] = r + 1;
            FAmounts[std::size_t(r)] = (r * 37 % 1000) + 0.25;
        }
    }
    int rowCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : int(FIds.size()); }
    int columnCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override
    {
        if (Role != Qt::DisplayRole && Role != Qt::EditRole)
            return {};
        const auto r = std::size_t(Index.row());
        switch (Index.column()) {
        case 0: return FIds[r];
        case 1: return FAmounts[r];
        default: return QStringLiteral("Customer %1").arg(FIds[r] % 977);
        }
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override
    {
        if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
            return {};
        return Section == 0 ? "Id" : Section == 1 ? "Amount" : "Customer";
    }
    double Amount(int Row) const { return FAmounts[std::size_t(Row)]; }
    void SetAmount(int Row, double Value)
    {
        FAmounts[std::size_t(Row)] = Value;
        emit dataChanged(index(Row, 1), index(Row, 1));
    }
    // A new first row, numbered after the others.
    void Prepend()
    {
        beginInsertRows({}, 0, 0);
        FIds.insert(FIds.begin(), int(FIds.size()) + 1);
        FAmounts.insert(FAmounts.begin(), 0.25);
        endInsertRows();
    }

private:
    std::vector<int> FIds;
    std::vector<double> FAmounts;
};
