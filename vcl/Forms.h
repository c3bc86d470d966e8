// Forms and the application object: start-up, the message loop, the
// default exception handler.
#pragma once

#include "Controls.h"

#include <QIcon>

#include <memory>
#include <string>

class QApplication;

namespace Vcl {

// Starts Qt's windowing system for a program that reads its own command
// line, as QApplication does (taking Qt's own options out of argv).
// Without a graphical session it says so and ends with exit code 1, where
// Qt would abort.
std::unique_ptr<QApplication> StartWindowing(int& argc, char** argv);

// A top-level window. Width and Height are its outer size, frame included;
// the controls live in its client area.
class TForm : public TWinControl {
    Q_OBJECT
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)
    Q_PROPERTY(int TextHeight READ TextHeight WRITE SetTextHeight)
    Q_PROPERTY(bool OldCreateOrder READ OldCreateOrder WRITE SetOldCreateOrder)

public:
    Q_INVOKABLE explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // The frame a window manager adds around the client area.
    static constexpr int FrameWidth = 16;
    static constexpr int FrameHeight = 38;

    int ClientWidth() const override { return std::max(0, Width() - FrameWidth); }
    int ClientHeight() const override { return std::max(0, Height() - FrameHeight); }

    // The design basis the description's pixel sizes were made at.
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int Value) { FPixelsPerInch = Value; }
    int TextHeight() const { return FTextHeight; }
    void SetTextHeight(int Value) { FTextHeight = Value; }
    bool OldCreateOrder() const { return FOldCreateOrder; }
    void SetOldCreateOrder(bool Value) { FOldCreateOrder = Value; }

    void Show();
    void Close();
    // Reads the form's description from the program's resources
    // (":/forms/<class name>.dfm"), when there is one.
    void ReadDescription();
    void Loaded() override;

protected:
    void UpdateWidgetGeometry() override;
    void ColorChanged() override;
    void CaptionChanged() override;

private:
    int FPixelsPerInch = 96;
    int FTextHeight = 13;
    bool FOldCreateOrder = false;
};

class TApplication : public TComponent {
    Q_OBJECT

public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    // Starts the windowing system; the program takes no command line.
    // Without a graphical session it says so and ends with exit code 1.
    void Initialize();
    // Creates a form owned by the application; the first becomes the main
    // form. A failure here shows the "Application Error" box and ends the
    // program with exit code 1.
    template <class T> void CreateForm(T*& Reference)
    {
        try {
            auto* form = new T(this);
            Reference = form;
            form->ReadDescription();
            if (!FMainForm)
                FMainForm = form;
        } catch (const std::exception& e) {
            Reference = nullptr;
            StartupFailed(e);
        }
    }
    // Shows the main form and handles events until it is closed.
    void Run();

    TForm* MainForm() const { return FMainForm; }
    // Unless set, the executable's name by the title rule (TitleFromExeName).
    std::string Title() const;
    void SetTitle(const std::string& Value);
    const QIcon& Icon() const { return FIcon; }

    // The default handler: the message in a box, and the program goes on.
    void ShowException(const std::exception& E);
    // The start-up failure path: the error box, standard error, exit code 1.
    [[noreturn]] void StartupFailed(const std::exception& E);
    // The "Application Error" text for E.
    std::string StartupErrorText(const std::exception& E) const;

private:
    TForm* FMainForm = nullptr;
    std::string FTitle;
    bool FTitleSet = false;
    QIcon FIcon;
    bool FInShowException = false;
};

// The application object.
extern TApplication* Application;

// The title rule for an executable path: the name without its directory and
// without everything from its first "." on, every character after the
// first in lower case: "/usr/bin/PROJECT1.exe" gives "Project1".
std::string TitleFromExeName(const std::string& Path);

} // namespace Vcl
