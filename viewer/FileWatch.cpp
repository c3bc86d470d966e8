/*
 * Two helpers for the window's file. FileDrop filters its window's drag events and passes the path
 * of one dropped local file to its Open callback. FileChangeNote keeps a QFileSystemWatcher on one
 * path. On each change notice it shows its label when the file's time or size differs from what
 * written() last recorded. watch() must come first to set the path, and written() after each save
 * the viewer makes itself.
 */
#include "FileWatch.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace Ticksheet {

namespace {
// The one local file that Data carries; empty for anything else.
QString DroppedFile(const QMimeData* Data)
{
    const QList<QUrl> urls = Data->urls();
    // Several URLs, or a single remote one, give an empty path, so the drop is refused.
    return urls.size() == 1 && urls[0].isLocalFile() ? urls[0].toLocalFile() : QString();
}
} // namespace

FileDrop::FileDrop(QWidget* Window, std::function<void(const QString&)> Open) : QObject(Window), FOpen(std::move(Open))
{
    Window->setAcceptDrops(true);
    Window->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDropEvent*>(Event);
        if (!DroppedFile(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        // The drag event is consumed whether or not it was accepted. An unaccepted DragEnter shows
        // the drop as refused.
        return true;
    }
    if (Event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(Event);
        const QString path = DroppedFile(drop->mimeData());
        // A drop without exactly one local file is swallowed and opens nothing.
        if (path.isEmpty())
            return true;
        drop->acceptProposedAction();
        FOpen(path);
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

FileChangeNote::FileChangeNote(QLabel* Note) : QObject(Note), FNote(Note), FWatcher(new QFileSystemWatcher(this))
{
    FNote->setText("The file changed on disk: View > Reload (F5) reads it again");
    FNote->hide();
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, &FileChangeNote::changed);
}

void FileChangeNote::watch(const QString& Path)
{
    // Qt warns when removePaths is given an empty list, so that call is skipped when nothing is
    // watched.
    if (!FWatcher->files().isEmpty())
        FWatcher->removePaths(FWatcher->files());
    FNote->hide();
    FPath = Path;
    if (!Path.isEmpty())
        FWatcher->addPath(Path);
    // Records the new file's time and size, so only later changes show the note.
    written();
}

void FileChangeNote::written()
{
    const QFileInfo info(FPath);
    FSeen = info.lastModified();
    FSize = info.size();
}

void FileChangeNote::changed()
{
    const QFileInfo info(FPath);
    // Only a time or size that differs from the last recorded one shows the note, so notices for
    // the viewer's own saves, recorded by written(), show nothing.
    if (info.lastModified() != FSeen || info.size() != FSize)
        FNote->show();
    // A program that saves by writing a new file and renaming it over the
    // old one leaves the watch on the old: it goes on with the new.
    if (!FWatcher->files().contains(FPath) && QFileInfo::exists(FPath))
        FWatcher->addPath(FPath);
}

} // namespace Ticksheet
