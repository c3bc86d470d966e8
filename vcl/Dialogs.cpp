#include "Dialogs.h"

#include "Forms.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Ctrl+C copies a box's caption, text and buttons, as message boxes on the
// platform do, so a result can be pasted elsewhere.
class TCopyFilter : public QObject {
public:
    bool eventFilter(QObject* Watched, QEvent* E) override
    {
        auto* box = qobject_cast<QMessageBox*>(Watched);
        if (!box || E->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(E)->matches(QKeySequence::Copy))
            return false;
        const QString rule = QStringLiteral("---------------------------\n");
        QString buttons;
        for (QAbstractButton* b : box->buttons())
            buttons += b->text().remove('&') + "   ";
        QGuiApplication::clipboard()->setText(rule + box->windowTitle() + "\n" + rule + box->text() + "\n" + rule +
                                              buttons.trimmed() + "\n" + rule);
        return true;
    }
};

// Plain buttons, whatever icons the desktop style would give them.
int Exec(QMessageBox& Box)
{
    for (QAbstractButton* b : Box.buttons())
        b->setIcon(QIcon());
    TCopyFilter copy;
    Box.installEventFilter(&copy);
    return Box.exec();
}
} // namespace

void ShowMessage(const std::string& Text)
{
    MessageBox(Application->Title(), Text, mtCustom, mbOK);
}

int MessageDlg(const std::string& Text, TMsgDlgType Type, int Buttons)
{
    static const char* const captions[] = {"Warning", "Error", "Information", "Confirm", ""};
    return MessageBox(Type == mtCustom ? Application->Title() : captions[Type], Text, Type, Buttons);
}

int MessageBox(const std::string& Caption, const std::string& Text, TMsgDlgType Type, int Buttons)
{
    static const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                              QMessageBox::Question, QMessageBox::NoIcon};
    QMessageBox box(icons[Type], QString::fromStdString(Caption), QString::fromStdString(Text));
    struct Choice {
        int Button;
        QMessageBox::StandardButton Standard;
        int Result;
    };
    static constexpr Choice choices[] = {{mbYes, QMessageBox::Yes, mrYes},
                                         {mbNo, QMessageBox::No, mrNo},
                                         {mbOK, QMessageBox::Ok, mrOk},
                                         {mbCancel, QMessageBox::Cancel, mrCancel}};
    for (const Choice& c : choices)
        if (Buttons & c.Button)
            box.addButton(c.Standard);
    const int pressed = Exec(box);
    for (const Choice& c : choices)
        if (pressed == c.Standard)
            return c.Result;
    return mrCancel;
}
