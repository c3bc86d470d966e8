#include "Forms.h"

#include "ControlWidgets_p.h"
#include "Dialogs.h"
#include "FormReader.h"

#include <QApplication>
#include <QFile>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

VCL_REGISTER_CLASS(TForm);

namespace {
const char* ClassNameOf(const std::exception& E)
{
    if (const auto* e = dynamic_cast<const Exception*>(&E))
        return e->ClassName();
    return "Exception";
}

std::string WithFinalPeriod(std::string Text)
{
    if (!Text.empty() && Text.back() != '.')
        Text += '.';
    return Text;
}

std::string ExePath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string("program");
}
} // namespace

TApplication* Application = new TApplication(nullptr);

void HandleEventException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        Application->ShowException(e);
    } catch (...) {
        Application->ShowException(Exception("An unknown error occurred"));
    }
}

std::string TitleFromExeName(const std::string& Path)
{
    std::string name = Path.substr(Path.find_last_of('/') + 1);
    name.erase(std::min(name.find('.'), name.size()));
    for (std::size_t i = 1; i < name.size(); ++i)
        name[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

// ---------------------------------------------------------------- TForm

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, new TControlWidget)
{
    auto* w = static_cast<TControlWidget*>(Widget());
    w->Control = this;
    w->setAutoFillBackground(true);
    SetColor(clBtnFace);
    SetVisible(false);
    if (!Application->Icon().isNull())
        w->setWindowIcon(Application->Icon());
}

TForm::~TForm()
{
    MarkDestroying();
}

void TForm::UpdateWidgetGeometry()
{
    Widget()->move(Left(), Top());
    Widget()->resize(ClientWidth(), ClientHeight());
}

void TForm::ColorChanged()
{
    QPalette palette = Widget()->palette();
    palette.setColor(QPalette::Window, ColorToQColor(Color()));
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
    const QString className = QString::fromLatin1(metaObject()->className()).section("::", -1);
    QFile file(":/forms/" + className + ".dfm");
    if (!file.open(QIODevice::ReadOnly))
        return;
    ReadComponent(*this, file.readAll().toStdString());
}

void TForm::Loaded()
{
    TWinControl::Loaded();
    UpdateTabOrder();
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    static std::string exe = ExePath();
    FTitle = TitleFromExeName(exe);
    if (!QApplication::instance()) {
        static int argc = 1;
        static char* argv[] = {exe.data(), nullptr};
        new QApplication(argc, argv);
    }
    QApplication::setApplicationName(QString::fromStdString(FTitle));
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
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
}

void TApplication::ShowException(const std::exception& E)
{
    // A handler that fails while its box is open is not shown again.
    if (FInShowException)
        return;
    FInShowException = true;
    MessageBox(FTitle, WithFinalPeriod(E.what()), mtError, mbOK);
    FInShowException = false;
}

std::string TApplication::StartupErrorText(const std::exception& E) const
{
    char address[32];
    std::snprintf(
        address, sizeof address, "%08lX",
        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) & 0xFFFFFFFF));
    return std::string("Exception ") + ClassNameOf(E) + " in module " +
           ExePath().substr(ExePath().find_last_of('/') + 1) + " at " + address + ".\n" + WithFinalPeriod(E.what());
}

void TApplication::StartupFailed(const std::exception& E)
{
    const std::string text = StartupErrorText(E);
    std::fprintf(stderr, "Application Error\n%s\n", text.c_str());
    std::fflush(stderr);
    if (QApplication::instance())
        MessageBox("Application Error", text, mtError, mbOK);
    std::_Exit(1);
}
