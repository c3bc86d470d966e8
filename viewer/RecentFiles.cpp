/*
 * Keeps the viewer's memory between runs in one QSettings store: the recent files under
 * recent/files, the window size under window/size, and column widths in a group for each source.
 * Each function opens its own QSettings through ViewerSettings instead of holding one. RecentFiles
 * rebuilds its menu from the stored list when built and after every add, so the menu shows what
 * the settings hold.
 */
#include "RecentFiles.h"

#include "DBGrids.h"

#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QWidget>

namespace Ticksheet {

namespace {
// The settings' group of a table's column widths: keys may not hold its slashes.
QString WidthsGroup(const QString& Source)
{
    // Percent-encoding turns each slash into %2F: a source /data/a.csv becomes the group
    // columns/%2Fdata%2Fa.csv.
    return "columns/" + QString::fromLatin1(QUrl::toPercentEncoding(Source));
}
} // namespace

QSettings ViewerSettings()
{
    return QSettings("Ticksheet", "ticksheet-view");
}

RecentFiles::RecentFiles(QMenu* Menu, std::function<void(const QString&)> Open)
    : QObject(Menu), FMenu(Menu), FOpen(std::move(Open))
{
    fill();
}

QStringList RecentFiles::files() const
{
    return ViewerSettings().value("recent/files").toStringList();
}

void RecentFiles::add(const QString& Path)
{
    // Made absolute and removed before being put first, so opening a listed file again moves it to
    // the front; the list is cut to MostFiles, so an eleventh path drops the oldest.
    const QString path = QFileInfo(Path).absoluteFilePath();
    QStringList list = files();
    list.removeAll(path);
    list.prepend(path);
    ViewerSettings().setValue("recent/files", list.mid(0, MostFiles));
    fill();
}

void RecentFiles::fill()
{
    FMenu->clear();
    const QStringList list = files();
    for (int i = 0; i < list.size(); ++i) {
        // The first nine by their number's key; an & of the path is no key.
        const QString shown = QString(list[i]).replace('&', "&&");
        FMenu->addAction(i < 9 ? QString("&%1 %2").arg(i + 1).arg(shown) : shown, this,
                         [this, path = list[i]] { FOpen(path); });
    }
    // An empty list disables the submenu.
    FMenu->setEnabled(!list.isEmpty());
}

void RestoreWindowSize(QWidget& Window, QSize Default)
{
    const QSize size = ViewerSettings().value("window/size", Default).toSize();
    // A stored value that is not a valid size gives way to Default.
    Window.resize(size.isValid() ? size : Default);
}

void RememberWindowSize(const QWidget& Window)
{
    ViewerSettings().setValue("window/size", Window.size());
}

void RememberColumnWidths(const Vcl::TCustomDBGrid& Grid, const QString& Source)
{
    QSettings settings = ViewerSettings();
    settings.beginGroup(WidthsGroup(Source));
    for (int c = 0; c < Grid.ColumnCount(); ++c)
        if (const Vcl::TField* field = Grid.ColumnField(c))
            settings.setValue(QString::fromStdString(field->FieldName()).toUtf8().toHex(), Grid.ColumnWidth(c));
}

void RestoreColumnWidths(Vcl::TCustomDBGrid& Grid, const QString& Source)
{
    QSettings settings = ViewerSettings();
    settings.beginGroup(WidthsGroup(Source));
    // Widths are found by field name, not by position, so a column moved elsewhere keeps its
    // width; a name with no stored width keeps the grid's own.
    for (int c = 0; c < Grid.ColumnCount(); ++c)
        if (const Vcl::TField* field = Grid.ColumnField(c))
            if (const QVariant width = settings.value(QString::fromStdString(field->FieldName()).toUtf8().toHex());
                width.isValid())
                Grid.SetColumnWidth(c, width.toInt());
}

} // namespace Ticksheet
