// The tables of the database shown, beside the grid: a double click or
// Enter on one shows it.
#pragma once

#include "SqlDataSet.h"

#include <QDockWidget>

#include <vector>

class QTreeWidget;

namespace Ticksheet {

class TableList : public QDockWidget {
    Q_OBJECT

public:
    explicit TableList(QWidget* parent = nullptr);

    // Lists Tables, under a node for each schema when BySchema, and
    // marks Current (a table's shown name) as the one shown.
    void setTables(const std::vector<TTableName>& Tables, bool BySchema, const QString& Current);
    // The tree of the tables; a table's item holds its shown name as its
    // Qt::UserRole data.
    QTreeWidget* tree() const;

signals:
    // A table was chosen, by its shown name (TableNames').
    void chosen(const QString& Table);

private:
    QTreeWidget* FTree;
};

} // namespace Ticksheet
