// The data grid's in-place editor. Library use only.
#pragma once

#include "DBGrids.h"

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace Vcl {

// Opens, places and closes the editor over the grid's current cell, and
// turns the keys pressed in it and on the grid into the editing gestures.
class TGridEditor : public QObject {
public:
    explicit TGridEditor(TCustomDBGrid& AGrid);
    ~TGridEditor() override;

    bool Open() const { return FEditor != nullptr; }
    // Opens the editor on the current cell when the grid edits; Key, a
    // key typed, then goes to the editor in place of the value.
    void Show(const QKeyEvent* Key);
    // Writes the editor's value (Keep) and closes it; false, the editor
    // staying open and the error handed to the event exception handler,
    // when the value is refused. Without Keep the edit is dropped.
    bool Hide(bool Keep);
    // Follows the grid: the editor stays over its cell while the current
    // record and column stay, else it is closed and its edit dropped.
    void Follow();
    void SetEditor(std::unique_ptr<TInplaceEditor> Editor) { FMaker = std::move(Editor); }
    QWidget* Widget() const { return FEditor; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The grid's own editor: a line edit of the field's text, whose
    // value goes through the dataset.
    QWidget* CreateLineEdit(int Column);
    void CommitLineEdit(int Column);
    bool CanEdit() const;
    // The key of a press on the grid that opens the editor: F2, or typing.
    bool OpensEditor(const QKeyEvent& Key) const;
    void Place();
    // Moves on as a key pressed on the grid would, after posting.
    void PassOn(int Key, TShiftState Shift);

    TCustomDBGrid& FGrid;
    std::unique_ptr<TInplaceEditor> FMaker; // a program's editor, or null for the line edit
    QPointer<QWidget> FEditor;
    int FColumn = -1;            // the data column edited
    TBookmark FRecord;           // the record edited
    std::string FStartText;      // the line edit's text when it opened
    bool FCommitting = false;    // writing the value, which may show an error and take the focus
    bool FOpenOnRelease = false; // a double click on a data cell opens the editor when released
};

} // namespace Vcl
