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
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Application->Title()), QString::fromStdString(Text),
                    QMessageBox::Ok);
    Exec(box);
}

int MessageDlg(const std::string& Text, TMsgDlgType Type, int Buttons)
{
    static const char* const captions[] = {"Warning", "Error", "Information", "Confirm", ""};
    static const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                              QMessageBox::Question, QMessageBox::NoIcon};
    QMessageBox box(icons[Type], Type == mtCustom ? QString::fromStdString(Application->Title()) : captions[Type],
                    QString::fromStdString(Text));
    struct Choice {
        int Button;
        QMessageBox::StandardButton Standard;
        int Result;
    };
    for (const Choice& c : {Choice{mbYes, QMessageBox::Yes, mrYes}, Choice{mbNo, QMessageBox::No, mrNo},
                            Choice{mbOK, QMessageBox::Ok, mrOk}, Choice{mbCancel, QMessageBox::Cancel, mrCancel}})
        if (Buttons & c.Button)
            box.addButton(c.Standard);
    switch (Exec(box)) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Cancel: return mrCancel;
    default: return mrCancel;
    }
}
