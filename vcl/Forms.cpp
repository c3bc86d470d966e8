/*
 * Starts Qt's windowing system, or ends the program with a plain message and exit code 1 when
 * there is no graphical session, and implements forms and the application object. A TForm's widget
 * covers only the client area; the form reads its description from the program's resources and, on
 * Show, focuses its lowest tab-order control. Initialize is called before forms are created, since
 * their widgets need the QApplication it starts. Run shows the main form, runs the event loop and
 * then deletes every owned component. Exceptions from event handlers go to ShowException, and
 * start-up failures go to StartupFailed.
 */
#include "Forms.h"

#include "ControlWidgets_p.h"
#include "FormReader.h"
#include "Windows.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Vcl {

VCL_REGISTER_CLASS(TForm);

namespace {
// Library exceptions report their own class name; any other std::exception is reported as
// "Exception".
const char* ClassNameOf(const std::exception& E)
{
    if (const auto* e = dynamic_cast<const Exception*>(&E))
        return e->ClassName();
    return "Exception";
}

// "Out of range" becomes "Out of range."; an empty text stays empty.
std::string WithFinalPeriod(std::string Text)
{
    if (!Text.empty() && Text.back() != '.')
        Text += '.';
    return Text;
}

// Says plainly that the program needs a graphical session and ends it with
// exit code 1; Qt would abort with advice about reinstalling.
[[noreturn]] void NoGraphicalSession(const std::string& Why)
{
    std::fprintf(stderr,
                 "%s: cannot start: this program needs a graphical session, but %s.\n"
                 "Run it from a desktop session, or point DISPLAY at a running X server "
                 "(for example: Xvfb :1 & DISPLAY=:1 %s).\n",
                 program_invocation_short_name, Why.c_str(), program_invocation_short_name);
    std::fflush(stderr);
    // _Exit ends the process without running atexit handlers or static destructors.
    std::_Exit(1);
}

void CheckGraphicalSession()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // An unset platform, or xcb or wayland, needs a display; other platforms such as offscreen
    // pass without this check.
    const bool windowed = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    if (windowed && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        NoGraphicalSession("neither DISPLAY nor WAYLAND_DISPLAY is set");
}

// While the windowing system starts, a fatal message from Qt means it found
// no display to connect to.
void StartupMessages(QtMsgType Type, const QMessageLogContext&, const QString& Message)
{
    // Non-fatal start-up messages are printed unchanged, one per line.
    if (Type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(Message));
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    // With DISPLAY unset the first line of Qt's own message is the reason; otherwise the named X
    // server could not be reached.
    NoGraphicalSession(display.isEmpty() ? Message.section('\n', 0, 0).toStdString()
                                         : "it cannot connect to the X server DISPLAY=" + display.toStdString());
}
} // namespace

std::unique_ptr<QApplication> StartWindowing(int& argc, char** argv)
{
    CheckGraphicalSession();
    // The handler covers only the QApplication construction and the previous one is restored
    // afterwards, so later messages take Qt's usual path.
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    return application;
}

// Created during static initialisation, with no owner, and not deleted in this file.
TApplication* Application = new TApplication(nullptr);

std::string TitleFromExeName(const std::string& Path)
{
    const QString name = QFileInfo(QString::fromStdString(Path)).baseName();
    // baseName drops the directory and everything from the first dot, so "my.tool.bin" gives "My";
    // an empty name gives an empty title.
    return (name.left(1) + name.mid(1).toLower()).toStdString();
}

// ---------------------------------------------------------------- TForm

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, new TControlWidget)
{
    auto* w = static_cast<TControlWidget*>(Widget());
    w->Control = this;
    w->setAutoFillBackground(true);
    // Forms start hidden with the button-face colour; Show makes them visible.
    SetColor(clBtnFace);
    SetVisible(false);
    // The icon is set only when Initialize loaded one before this form was created.
    if (!Application->Icon().isNull())
        w->setWindowIcon(Application->Icon());
}

TForm::~TForm()
{
    MarkDestroying();
}

void TForm::UpdateWidgetGeometry()
{
    // The widget gets the client size, not the outer size: Width 400 and Height 300 give a 384 by
    // 262 widget.
    Widget()->move(Left(), Top());
    Widget()->resize(ClientWidth(), ClientHeight());
}

void TForm::ColorChanged()
{
    QPalette palette = Widget()->palette();
    // A system colour is resolved against the widget's own palette.
    palette.setColor(QPalette::Window, ColorToQColor(Color(), &palette));
    Widget()->setPalette(palette);
}

void TForm::CaptionChanged()
{
    Widget()->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::Show()
{
    SetVisible(true);
    Widget()->show();
    Widget()->raise();
    Widget()->activateWindow();
    // The first control in tab order that can take the focus gets it.
    TWinControl* first = nullptr;
    // Only direct children are considered, and on equal tab orders the earlier control in Controls
    // order wins.
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* w = qobject_cast<TWinControl*>(Controls(i)); w && w->CanFocus())
            if (!first || w->TabOrder() < first->TabOrder())
                first = w;
    if (first)
        first->SetFocus();
}

void TForm::Close()
{
    Widget()->close();
}

void TForm::ReadDescription()
{
    const QString className = QString::fromStdString(ShortClassName(metaObject()));
    QFile file(":/forms/" + className + ".dfm");
    // Without a resource the form keeps its constructed state; errors from ReadComponent propagate
    // to CreateForm.
    if (!file.open(QIODevice::ReadOnly))
        return;
    ReadComponent(*this, file.readAll().toStdString());
}

void TForm::Loaded()
{
    TWinControl::Loaded();
    // Tab order is renumbered only after all children have loaded.
    UpdateTabOrder();
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner)
{
    SetEventExceptionHandler([this](const std::exception& E) { ShowException(E); });
}

TApplication::~TApplication()
{
    // Clears the handler so the lambda capturing this does not outlive the object.
    SetEventExceptionHandler(nullptr);
}

void TApplication::Initialize()
{
    if (!QApplication::instance()) {
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char* argv[] = {program_invocation_name, nullptr};
        StartWindowing(argc, argv).release(); // for the program's whole run
    }
    // Title falls back to applicationFilePath, which needs the application that was just started.
    QApplication::setApplicationName(QString::fromStdString(Title()));
    FIcon = QIcon(":/MAINICON");
    QApplication::setWindowIcon(FIcon);
}

void TApplication::Run()
{
    if (!FMainForm)
        return;
    FMainForm->Show();
    QApplication::exec();
    // The loop ended with the main form: the forms and all they own go with it.
    FMainForm = nullptr;
    // Deletes the last component first; the loop ends only because each deletion takes the
    // component out of Components.
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
}

std::string TApplication::Title() const
{
    // Before QApplication exists, an unset title is returned as FTitle, which is empty.
    if (FTitleSet || !QCoreApplication::instance())
        return FTitle;
    return TitleFromExeName(QCoreApplication::applicationFilePath().toStdString());
}

void TApplication::SetTitle(const std::string& Value)
{
    FTitle = Value;
    FTitleSet = true;
}

void TApplication::ShowException(const std::exception& E)
{
    // A handler that fails while its box is open is not shown again.
    if (FInShowException)
        return;
    // The rollback resets the flag even if MessageBox throws.
    const QScopedValueRollback inBox(FInShowException, true);
    MessageBox(WithFinalPeriod(E.what()), Title(), MB_OK | MB_ICONERROR);
}

std::string TApplication::StartupErrorText(const std::exception& E) const
{
    // A C++ exception carries no faulting instruction: the address shown is
    // the return address in this handler, low 32 bits, as the platform
    // shows a code address.
    char address[32];
    // An address such as 0x7F12345678AB prints as "345678AB".
    std::snprintf(
        address, sizeof address, "%08lX",
        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) & 0xFFFFFFFF));
    const std::string module = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    return std::string("Exception ") + ClassNameOf(E) + " in module " + module + " at " + address + ".\n" +
           WithFinalPeriod(E.what());
}

void TApplication::StartupFailed(const std::exception& E)
{
    const std::string text = StartupErrorText(E);
    std::fprintf(stderr, "Application Error\n%s\n", text.c_str());
    std::fflush(stderr);
    // Without a running QApplication the text goes only to standard error.
    if (QApplication::instance())
        MessageBox(text, "Application Error", MB_OK | MB_ICONERROR);
    std::_Exit(1);
}

} // namespace Vcl
