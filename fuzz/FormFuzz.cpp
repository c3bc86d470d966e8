// Feeds arbitrary text to the form-description reader over a form with a
// few published fields: anything but a clean exception is a finding.
#include "DBClient.h"
#include "ExtCtrls.h"
#include "FormReader.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>

using namespace Vcl;

class TFuzzForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)

public:
    Q_INVOKABLE explicit TFuzzForm(TComponent* AOwner) : TForm(AOwner) {}
    TPanel* Panel1 = nullptr;
    TButton* Button1 = nullptr;
    Q_INVOKABLE void Button1Click(TObject*) {}
};

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "form_fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TFuzzForm form(nullptr);
    try {
        ReadComponent(form, std::string_view(reinterpret_cast<const char*>(Data), Size));
    } catch (const std::exception&) {
        // A rejected description leaves nothing of itself behind.
        if (form.ComponentCount() != 0 || form.Panel1 || form.Button1)
            __builtin_trap();
    }
    return 0;
}

#include "FormFuzz.moc"
