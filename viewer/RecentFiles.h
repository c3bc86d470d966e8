// What the viewer remembers from one run to the next, in its QSettings:
// the files opened last, the window's size, and each table's column
// widths.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace Vcl {
class TCustomDBGrid;
}

namespace Ticksheet {

// The viewer's settings (~/.config/Ticksheet/ticksheet-view.conf).
QSettings ViewerSettings();

// File > Open Recent: the files opened last, newest first, each opened
// again with Open when chosen.
class RecentFiles : public QObject {
    Q_OBJECT

public:
    static constexpr int MostFiles = 10;
    RecentFiles(QMenu* Menu, std::function<void(const QString&)> Open);

    // Puts Path, made absolute, first.
    void add(const QString& Path);
    // The files, newest first.
    QStringList files() const;

private:
    void fill();

    QMenu* FMenu;
    std::function<void(const QString&)> FOpen;
};

// The window's size, as last remembered (Default the first time), and remembering it.
void RestoreWindowSize(QWidget& Window, QSize Default);
void RememberWindowSize(const QWidget& Window);

// The widths of Grid's columns, remembered by field name for the table
// that Source names (a file's absolute path, a server and a table).
void RememberColumnWidths(const Vcl::TCustomDBGrid& Grid, const QString& Source);
void RestoreColumnWidths(Vcl::TCustomDBGrid& Grid, const QString& Source);

} // namespace Ticksheet
