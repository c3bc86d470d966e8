/*
 * A dock holding a QTreeWidget of table names that setTables rebuilds whole each time. Only table
 * items carry Qt::UserRole data, so activating a schema node emits nothing, while activating a
 * table emits chosen with its shown name.
 */
#include "TableList.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <map>

namespace Ticksheet {

TableList::TableList(QWidget* parent) : QDockWidget("Tables", parent), FTree(new QTreeWidget)
{
    setObjectName("tables");
    FTree->setHeaderHidden(true);
    FTree->setAccessibleName("Tables");
    FTree->setRootIsDecorated(true);
    setWidget(FTree);
    connect(FTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* Item) {
        if (const QVariant table = Item->data(0, Qt::UserRole); table.isValid())
            emit chosen(table.toString());
    });
}

QTreeWidget* TableList::tree() const
{
    return FTree;
}

void TableList::setTables(const std::vector<TTableName>& Tables, bool BySchema, const QString& Current)
{
    FTree->clear();
    // Schema nodes are made detached and added to the tree after the loop, in the map's name
    // order; the tables under each keep the order of Tables.
    std::map<QString, QTreeWidgetItem*> schemas; // in the order of their names
    QTreeWidgetItem* current = nullptr;
    for (const TTableName& table : Tables) {
        QTreeWidgetItem* item;
        if (BySchema) {
            QTreeWidgetItem*& schema = schemas[table.Schema];
            if (!schema) {
                schema = new QTreeWidgetItem(QStringList{table.Schema});
                // Enabled but not selectable, so a schema node cannot become the current item.
                schema->setFlags(Qt::ItemIsEnabled);
            }
            item = new QTreeWidgetItem(schema, QStringList{table.Name});
        } else {
            item = new QTreeWidgetItem(FTree, QStringList{table.Shown});
        }
        item->setData(0, Qt::UserRole, table.Shown);
        // Matched by shown name; the item is made current only after the loop, once its schema
        // node is in the tree.
        if (table.Shown == Current) {
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
            current = item;
        }
    }
    for (const auto& [name, schema] : schemas)
        FTree->addTopLevelItem(schema);
    FTree->expandAll();
    if (current)
        FTree->setCurrentItem(current);
}

} // namespace Ticksheet
