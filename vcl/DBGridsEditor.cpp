/*
 * Runs the data grid's in-place editor: an event filter on the grid widget turns F2, typing, or
 * the release after a left double click on a data cell into Show, which opens an editor over the
 * current cell. The editor comes from the installed TInplaceEditor, or is the grid's own line
 * edit, whose text is written through the dataset. The same filter, installed on the editor and
 * its focus proxy, turns Return, Escape, Tab, arrow keys, page keys and loss of focus into Hide,
 * which commits or drops the value. Follow keeps the editor over its cell or closes it, and the
 * TCustomDBGrid methods at the end only forward to this editor.
 */
#include "DBGridsEditor_p.h"

#include "Windows.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>

namespace Vcl {

TGridEditor::TGridEditor(TCustomDBGrid& AGrid) : FGrid(AGrid)
{
    // The filter sees the grid's key presses and double clicks before the grid handles them, which
    // is how a key that opens the editor can be taken from the grid.
    FGrid.Widget()->installEventFilter(this);
}

// Clearing FEditor before the delete makes eventFilter return false for any event the dying widget
// sends, so no commit runs from the destructor.
TGridEditor::~TGridEditor()
{
    // The editor goes first, without telling this of its focus.
    if (QWidget* editor = FEditor) {
        FEditor = nullptr;
        delete editor;
    }
}

bool TGridEditor::CanEdit() const
{
    const TDataSet* ds = FGrid.FDataLink->DataSet();
    // The && chain stops at the first false test, so ds is only asked about emptiness and editing
    // once the data link is active; columns before IndicatorOffset and rows before TitleOffset are
    // the indicator and title cells, which are never edited.
    return (FGrid.Options() & dgEditing) && !FGrid.ReadOnly() && FGrid.FDataLink->Active() && !ds->IsEmpty() &&
           ds->CanEdit() && FGrid.Col() >= FGrid.IndicatorOffset() && FGrid.Row() >= FGrid.TitleOffset();
}

bool TGridEditor::OpensEditor(const QKeyEvent& Key) const
{
    // Shift and the keypad flag are dropped, so a capital letter or a keypad digit still counts as
    // typing, while Ctrl or Alt with a key never opens the editor.
    const Qt::KeyboardModifiers mods = Key.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (Key.key() == Qt::Key_F2)
        return mods == Qt::NoModifier && (FGrid.EditStarts() & TCustomDBGrid::esEditKey);
    // A character typed, not a space, which ticks rows.
    const QString text = Key.text();
    return (FGrid.EditStarts() & TCustomDBGrid::esTyping) && mods == Qt::NoModifier && !text.isEmpty() &&
           text[0].isPrint() && !text[0].isSpace();
}

void TGridEditor::Show(const QKeyEvent* Key)
{
    if (FEditor || !CanEdit())
        return;
    // The grid column made into a data column index: with Col 3 and IndicatorOffset 1 the editor
    // edits data column 2.
    const int column = FGrid.Col() - FGrid.IndicatorOffset();
    if (column >= FGrid.ColumnCount())
        return;
    const TRect cell = FGrid.CellRect(FGrid.Col(), FGrid.Row());
    // A TInplaceEditor that returns null leaves the grid with no editor and nothing else changed.
    QWidget* editor = FMaker ? FMaker->Create(FGrid.Widget(), column, cell) : CreateLineEdit(column);
    if (!editor)
        return;
    FEditor = editor;
    FColumn = column;
    // The bookmark lets Follow tell when the current record moved away from the one being edited.
    FRecord = FGrid.FDataLink->DataSet()->Bookmark();
    editor->installEventFilter(this);
    // Compound widgets pass focus and keys to their focus proxy, so the filter has to watch it as
    // well as the editor to see Return, Tab and FocusOut.
    if (QWidget* inner = editor->focusProxy())
        inner->installEventFilter(this);
    // Placed before it is shown, so the editor never appears at its default geometry.
    Place();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    QWidget* typing = editor->focusProxy() ? editor->focusProxy() : editor;
    // The key typed takes the value's place; F2 and a double click go to its end.
    if (auto* line = qobject_cast<QLineEdit*>(typing)) {
        if (Key)
            line->selectAll();
        else
            line->end(false);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(typing); spin && Key) {
        spin->selectAll();
    }
    if (Key) {
        // A copy of the key goes to the editor after selectAll, so the typed character replaces
        // the selected value; the original event is the one the grid's filter is consuming.
        QKeyEvent typed(Key->type(), Key->key(), Key->modifiers(), Key->text(), Key->isAutoRepeat(), Key->count());
        QApplication::sendEvent(typing, &typed);
    }
}

QWidget* TGridEditor::CreateLineEdit(int Column)
{
    const TField* field = FGrid.ColumnField(Column);
    if (!field)
        return nullptr;
    // The value's text as it can be read back: a date shown exactly in ISO
    // 8601, with its seconds.
    const TFieldData d = field->DataSet()->FieldData(field->Index());
    // FStartText is kept so that CommitLineEdit can skip writing when nothing changed; a null
    // value starts as empty text.
    FStartText = !d.Data ? std::string()
                 : field->DataType() == ftDateTime && (FGrid.Options() & dgExactValues)
                     ? PacketTimeToIso(d.As<double>())
                     : field->DisplayText();
    auto* line = new QLineEdit(QString::fromStdString(FStartText), FGrid.Widget());
    line->setFrame(false);
    line->setFont(FGrid.Font()->ToQFont());
    line->setAlignment(field->Alignment() == taRightJustify ? Qt::AlignRight | Qt::AlignVCenter
                                                            : Qt::AlignLeft | Qt::AlignVCenter);
    // The field's name becomes the line edit's accessible name, which assistive technology can
    // read.
    line->setAccessibleName(QString::fromStdString(field->FieldName()));
    return line;
}

void TGridEditor::CommitLineEdit(int Column)
{
    const std::string text = static_cast<QLineEdit*>(FEditor.data())->text().toStdString();
    // Unchanged text leaves the dataset out of edit state, so just opening and closing the editor
    // never posts.
    if (text == FStartText)
        return;
    TDataSet& ds = *FGrid.FDataLink->DataSet();
    ds.Edit();
    try {
        FGrid.ColumnField(Column)->SetAsString(text);
        ds.Post();
    } catch (...) {
        ds.Cancel();
        throw;
    }
}

bool TGridEditor::Hide(bool Keep)
{
    // While a commit is running, a nested Hide, for example from the focus loss an error message
    // causes, returns false and does nothing; with no editor open it returns true.
    if (!FEditor || FCommitting)
        return !FEditor;
    if (Keep) {
        // FCommitting is restored on every way out, including the catch below.
        const QScopedValueRollback committing(FCommitting, true);
        try {
            if (FMaker)
                FMaker->Commit(FEditor, FColumn);
            else
                CommitLineEdit(FColumn);
        } catch (...) {
            HandleEventException();
            // FEditor is a QPointer, so it is null here when the commit destroyed the editor.
            if (FEditor)
                FEditor->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    QWidget* editor = FEditor;
    // Cleared before hiding, so the FocusOut that hiding sends finds no editor in eventFilter and
    // does not commit a second time.
    FEditor = nullptr;
    // Read before hide, because hiding the editor moves the focus away from it.
    const bool hadFocus = editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget());
    editor->hide();
    // deleteLater because Hide can be running inside the editor's own event, from the filter on
    // its key or focus events.
    editor->deleteLater();
    if (hadFocus)
        FGrid.Widget()->setFocus(Qt::OtherFocusReason);
    // Repaints the grid so the cell shows the written value in place of the editor.
    FGrid.Invalidate();
    return true;
}

void TGridEditor::Follow()
{
    if (!FEditor || FCommitting)
        return;
    const TDataSet* ds = FGrid.FDataLink->Active() ? FGrid.FDataLink->DataSet() : nullptr;
    // The editor is closed without writing when the dataset is closed or empty, the record or data
    // column changed, the current row is a title row, or editing was switched off.
    if (!ds || ds->IsEmpty() || ds->Bookmark() != FRecord || FGrid.Col() - FGrid.IndicatorOffset() != FColumn ||
        FGrid.Row() < FGrid.TitleOffset() || !(FGrid.Options() & dgEditing)) {
        Hide(false);
        return;
    }
    Place();
}

void TGridEditor::Place()
{
    const TRect cell = FGrid.CellRect(FGrid.Col(), FGrid.Row());
    FEditor->setGeometry(cell.Left, cell.Top, cell.Width(), cell.Height());
    // A cell with an empty rectangle hides the editor without closing it; it reappears when a
    // later Place finds the cell's rectangle not empty.
    FEditor->setVisible(!cell.IsEmpty());
}

void TGridEditor::PassOn(int Key, TShiftState Shift)
{
    Word key = Word(Key);
    // KeyDown takes its key as a Word by reference, hence the local copy.
    FGrid.KeyDown(key, Shift);
}

bool TGridEditor::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FGrid.Widget()) {
        // The grid's own gestures that open the editor.
        switch (Event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(Event);
            // Returning false lets the grid handle the key as usual; true below consumes it, so
            // the typed character reaches only the editor.
            if (FEditor || !CanEdit() || !OpensEditor(*key))
                return false;
            // F2 passes no key, so the value is kept and the caret goes to its end.
            Guarded([&] { Show(key->key() == Qt::Key_F2 ? nullptr : key); });
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(Event);
            const TGridCoord cell = FGrid.MouseCoord(mouse->position().toPoint().x(), mouse->position().toPoint().y());
            // The double click only decides; the editor opens on the release that follows it,
            // which is passed on to the grid as usual.
            FOpenOnRelease = mouse->button() == Qt::LeftButton && (FGrid.EditStarts() & TCustomDBGrid::esDoubleClick) &&
                             cell.X >= FGrid.IndicatorOffset() && cell.Y >= FGrid.TitleOffset();
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (FOpenOnRelease) {
                FOpenOnRelease = false;
                Guarded([&] { Show(nullptr); });
            }
            return false;
        default: return false;
        }
    }
    // Events on widgets other than the grid, the editor and its focus proxy are not this filter's
    // concern.
    if (!FEditor || (Watched != FEditor && Watched != FEditor->focusProxy()))
        return false;
    if (Event->type() == QEvent::FocusOut) {
        // Leaving the grid, or a click on another cell, posts; a value
        // refused then is dropped, the editor being out of reach. The
        // grid going takes the editor with it.
        const auto reason = static_cast<QFocusEvent*>(Event)->reason();
        QWidget* next = QApplication::focusWidget();
        // Focus moving into a popup, the window losing activation, focus staying inside the
        // editor, a commit in progress or the grid being destroyed all leave the editor as it is.
        if (FCommitting || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason ||
            (next && FEditor->isAncestorOf(next)) || next == FEditor || (FGrid.ComponentState() & csDestroying))
            return false;
        if (!Hide(true))
            Hide(false);
        return false;
    }
    // Only key presses and shortcut overrides are looked at; other events go to the editor
    // unchanged.
    if (Event->type() != QEvent::KeyPress && Event->type() != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<QKeyEvent*>(Event);
    const TShiftState shift = key->modifiers() & Qt::ShiftModifier ? ssShift : 0;
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: break;
    default: return false;
    }
    // With Ctrl or Alt held, these keys reach the editor or the window as they are.
    if (!plain)
        return false;
    // Taken from shortcuts of the window (a menu's Escape or Return).
    if (Event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes the window deliver the key as a KeyPress to the editor,
        // which this filter then handles.
        Event->accept();
        return true;
    }
    Guarded([&] {
        switch (key->key()) {
        case Qt::Key_Escape: Hide(false); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: Hide(true); break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Tab commits, moves the grid's current cell as a Tab on the grid would, and reopens
            // the editor on the new cell; a refused value keeps the editor where it is.
            if (Hide(true)) {
                PassOn(VK_TAB, key->key() == Qt::Key_Backtab ? ssShift : shift);
                Show(nullptr);
            }
            break;
        default:
            // Arrow and page keys commit and move the current cell but leave the editor closed.
            if (Hide(true))
                PassOn(key->key() == Qt::Key_Up       ? VK_UP
                       : key->key() == Qt::Key_Down   ? VK_DOWN
                       : key->key() == Qt::Key_PageUp ? VK_PRIOR
                                                      : VK_NEXT,
                       0);
            break;
        }
    });
    return true;
}

// ---------------------------------------------------------------- TCustomDBGrid

bool TCustomDBGrid::EditorMode() const
{
    return FEditor->Open();
}

void TCustomDBGrid::ShowEditor()
{
    FEditor->Show(nullptr);
}

bool TCustomDBGrid::HideEditor(bool Keep)
{
    return FEditor->Hide(Keep);
}

QWidget* TCustomDBGrid::InplaceEditor() const
{
    return FEditor->Widget();
}

void TCustomDBGrid::SetInplaceEditor(std::unique_ptr<TInplaceEditor> Editor)
{
    // The open editor is dropped first, because its value would otherwise be committed through the
    // new TInplaceEditor, which did not create it.
    FEditor->Hide(false);
    FEditor->SetEditor(std::move(Editor));
}

} // namespace Vcl
