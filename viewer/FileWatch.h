// The file shown, dropped on the window or changed on disk.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QFileSystemWatcher;
class QLabel;
class QWidget;

namespace Ticksheet {

// Opens with Open a local file dropped on Window.
class FileDrop : public QObject {
public:
    FileDrop(QWidget* Window, std::function<void(const QString&)> Open);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    std::function<void(const QString&)> FOpen;
};

// Shows Note ("... changed on disk ...") once another program changes the
// file watched, until another is watched.
class FileChangeNote : public QObject {
    Q_OBJECT

public:
    explicit FileChangeNote(QLabel* Note);
    // Watches Path; an empty one watches nothing.
    void watch(const QString& Path);
    // The viewer itself changed the file: that change is not another's.
    void written();

private:
    void changed();

    QLabel* FNote;
    QFileSystemWatcher* FWatcher;
    QString FPath;
    QDateTime FSeen; // the file's time of change as the viewer last knew it
    qint64 FSize = -1;
};

} // namespace Ticksheet
