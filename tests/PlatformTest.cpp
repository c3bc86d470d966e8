// The window platform: formatting, controls and their layout, ownership,
// form descriptions, drawing, and the exception paths.
#include "Controls.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "GuiHelpers.h"
#include "SysUtils.h"
#include "TestForms.h"
#include "Windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Vcl;

// ---------------------------------------------------------------- formatting

TEST(FloatToStr, GeneralFormatWithFifteenDigits)
{
    // Each pair is a value and the exact text FloatToStr must give it with the default locale. 0.1
    // + 0.2 is stored as 0.30000000000000004, and keeping 15 significant digits rounds it to 0.3.
    // 123456789012345678 has 18 digits, so it switches to exponent form with the 15th digit
    // rounded up (…345678 gives …346E17). 0.00001 takes an exponent while 0.0001 does not, the
    // same cut-off %G uses.
    const std::vector<std::pair<double, const char*>> cases = {
        {95500, "95500"},
        {66585.8775, "66585.8775"},
        {1386202.2925, "1386202.2925"},
        {33292.9375, "33292.9375"},
        {0, "0"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"}, // rounded to 15 digits
        {1.0 / 3, "0.333333333333333"},
        {123456789012345678.0, "1.23456789012346E17"},
        {1e20, "1E20"},
        {0.00001, "1E-5"},
        {0.0001, "0.0001"},
    };
    // The value is streamed after a failed check, so a failure names the input and not just the
    // two strings.
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FloatToStr(value), text) << value;
}

// A reference formatter is built from snprintf, then matched against FloatToStr over about 80,000
// values.
TEST(FloatToStr, AgreesWithTheCLibrarysFifteenDigits)
{
    // printf's %.15G, its exponent written as FloatToStr writes it ("1E20", "1E-5").
    const auto general = [](double Value) {
        // The longest %.15G output, such as "-1.79769313486232E+308", is 22 characters, so 40
        // bytes always fits.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.15G", Value);
        std::string text = buffer;
        // The C library writes "1E+20" and "1E-05". This block drops the plus sign and leading
        // zeros and keeps the minus. For "1E-05": the exponent is "-05", negative is true, the
        // first char not in "+-0" is at index 2, and the result is "1E-5".
        if (const auto e = text.find('E'); e != std::string::npos) {
            std::string exponent = text.substr(e + 1);
            const bool negative = exponent[0] == '-';
            exponent.erase(0, exponent.find_first_not_of("+-0"));
            text = text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
        }
        return text;
    };
    // Fixed values sit on the edges of the switch to exponent form: 1e15 against 1e14 and
    // 999999999999999, and 1e-4 against just under it. They also cover -0.0, the smallest
    // subnormal and the largest finite double, so FloatToStr must write each exactly as %.15G
    // does.
    std::vector<double> values = {1e15,
                                  1e14,
                                  999999999999999.0,
                                  1e-4,
                                  9.99999999999999e-5,
                                  123456789012345.0,
                                  1234567890123456.0,
                                  0.5,
                                  -0.0,
                                  5e-324,
                                  1.7976931348623157e308,
                                  100,
                                  1e21,
                                  2.5e-7};
    // The seed is fixed, so every run checks the same sequence and a failure repeats.
    std::uint64_t bits = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        // This is a multiply-add on a 64-bit unsigned value, which wraps modulo 2^64 with no
        // overflow fault.
        bits = bits * 6364136223846793005u + 1442695040888963407u;
        double random;
        // Reading the raw bits as a double reaches every exponent and sign. NaNs and infinities
        // are dropped on the next line, so only finite values are compared.
        std::memcpy(&random, &bits, sizeof random);
        if (std::isfinite(random))
            values.push_back(random);
        // Whole thousands plus a quarter are exact in binary, so these test digit rounding without
        // representation noise.
        values.push_back(1000.0 * i + 0.25);
        // The top 24 bits give a short mantissa. bits % 80 - 60 spans -60..19, so the mantissa is
        // scaled by 2^-60 up to 2^19.
        values.push_back(std::ldexp(double(bits >> 40), int(bits % 80) - 60)); // few digits, any scale
        // A whole number of units to hundred-millionths, up to 16 digits, either sign.
        values.push_back(double(std::int64_t(bits >> 10) % 10'000'000'000'000'000) / std::pow(10.0, int(bits % 9)) *
                         (bits >> 63 ? -1 : 1));
    }
    // ASSERT stops at the first mismatch rather than printing thousands of failures.
    for (const double value : values)
        ASSERT_EQ(FloatToStr(value, '.'), general(value)) << value;
}

TEST(FloatToStr, UsesTheLocaleDecimalSeparator)
{
    // The default QLocale is German, whose decimal separator is a comma. 95500 has no fraction, so
    // its text carries no separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FloatToStr(1386202.2925), "1386202,2925");
    EXPECT_EQ(FloatToStr(95500), "95500");
    // The default locale is process-wide, so it is set back to US English for the tests that
    // follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(FloatToStr, IgnoresTheCLibraryLocale)
{
    // setlocale with nullptr only queries. The result is copied, because the next setlocale call
    // may overwrite the buffer it points to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (tools/deps.sh installs it)";
    // Both results are taken while the C numeric locale is German. The locale is then put back
    // before any check runs, so later tests see the saved one.
    const std::string point = FloatToStr(33292.9375);
    const std::string exponent = FloatToStr(1e-5);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(point, "33292.9375");
    EXPECT_EQ(exponent, "1E-5");
}

// Sizes 0 to 24 cover empty input, partial words and up to three full 8-byte words. The foreign
// byte is placed at every position in turn.
TEST(Text, AsciiAndUtf8CountsSeeEveryByteAtEveryLength)
{
    // The tests go a word at a time, with tails read again in part: one
    // byte of another kind anywhere in texts of every length up to three
    // words must show.
    for (std::size_t size = 0; size <= 24; ++size) {
        const std::string ascii(size, 'a');
        EXPECT_TRUE(IsAscii(ascii)) << size;
        EXPECT_EQ(Utf8Characters(ascii), size);
        for (std::size_t at = 0; at < size; ++at) {
            std::string high = ascii;
            // 0xE9 has its high bit set, so the text is no longer ASCII.
            high[at] = char(0xE9);
            EXPECT_FALSE(IsAscii(high)) << size << " " << at;
            std::string continuing = ascii;
            // 0x80 is a UTF-8 continuation byte and does not start a character, so the count drops
            // by exactly one.
            continuing[at] = char(0x80);
            EXPECT_EQ(Utf8Characters(continuing), size - 1) << size << " " << at;
        }
    }
}

TEST(Application, TitleComesFromTheExecutableName)
{
    // The directory and everything from the first dot are dropped ("my.prog.bin" gives "my"). An
    // all-capital name becomes capitalised ("PROJECT1" gives "Project1"), a mixed-case name is
    // kept, and a trailing slash leaves an empty title.
    EXPECT_EQ(TitleFromExeName("/usr/bin/Ticksheet"), "Ticksheet");
    EXPECT_EQ(TitleFromExeName("/opt/x/PROJECT1.exe"), "Project1");
    EXPECT_EQ(TitleFromExeName("my.prog.bin"), "my");
    EXPECT_EQ(TitleFromExeName("TICKSHEET"), "Ticksheet");
    EXPECT_EQ(TitleFromExeName("a"), "a");
    EXPECT_EQ(TitleFromExeName("/a/b/"), "");
}

// ---------------------------------------------------------------- components

TEST(Component, OwnerDestroysWhatItOwns)
{
    // Probe counts its destruction in a counter owned by the test, which shows whether the owner
    // destroyed it.
    struct Probe : TComponent {
        Probe(TComponent* AOwner, int& ADestroyed) : TComponent(AOwner), Destroyed(ADestroyed) {}
        ~Probe() override { ++Destroyed; }
        int& Destroyed;
    };
    int destroyed = 0;
    auto* owner = new TComponent(nullptr);
    auto* a = new Probe(owner, destroyed);
    a->SetName("Alpha");
    auto* b = new Probe(owner, destroyed);
    b->SetName("Beta");
    // Lookup by name ignores case: "beta" finds the component named "Beta".
    EXPECT_EQ(owner->FindComponent("beta"), b);
    EXPECT_EQ(owner->FindComponent("Gamma"), nullptr);
    // Renaming to a name a sibling already holds must throw rather than create a duplicate.
    EXPECT_THROW(b->SetName("Alpha"), EComponentError);

    // A deleted component must leave its owner's list. Otherwise deleting the owner would destroy
    // it a second time and the count would not be 2.
    delete a; // leaves its owner
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;
    EXPECT_EQ(destroyed, 2);
}

// ---------------------------------------------------------------- layout

TEST(Controls, AlignAndAnchorsFollowEveryResize)
{
    TForm form(nullptr);
    // The client size is 384 x 262 when the outer size is 400 x 300. The checks below use
    // FrameWidth 16 and FrameHeight 38 to derive it for every size.
    form.SetBounds(10, 10, 400, 300); // client 384 x 262
    auto* top = new TPanel(&form);
    top->SetParent(&form);
    top->SetHeight(30);
    // The height is set before alTop, and the alignment keeps it while stretching the width to the
    // client.
    top->SetAlign(alTop);
    auto* bottom = new TPanel(&form);
    bottom->SetParent(&form);
    bottom->SetBounds(0, 0, 100, 25);
    bottom->SetAlign(alBottom);
    auto* client = new TPanel(&form);
    client->SetParent(&form);
    // alClient takes the space left between the top panel (30) and the bottom panel (25), giving a
    // height of ch - 55.
    client->SetAlign(alClient);
    auto* button = new TButton(&form);
    button->SetParent(bottom);
    button->SetBounds(0, 0, 384, 25);
    // Anchored on all four sides, the button keeps its distances to its parent's edges, so it
    // stretches with the panel's width. Its height stays 25 because the panel's height is fixed.
    button->SetAnchors(TAnchors(akLeft) | akTop | akRight | akBottom);
    auto* corner = new TButton(&form);
    corner->SetParent(client);
    corner->SetBounds(300, 150, 50, 20);
    // Anchored right and bottom only, the corner keeps its size and its distances to the client's
    // right and bottom. At the start those are 384 - 350 = 34 and 207 - 170 = 37.
    corner->SetAnchors(TAnchors(akRight) | akBottom);

    const auto bounds = [](TControl* c) {
        return Rect(c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height());
    };
    // The sizes grow, shrink, then return to the start, so anchor distances must come back exact
    // and not drift.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{400, 300}, {616, 500}, {300, 200}, {400, 300}}) {
        form.SetBounds(10, 10, w, h);
        const int cw = w - TForm::FrameWidth, ch = h - TForm::FrameHeight;
        EXPECT_EQ(bounds(top), Rect(0, 0, cw, 30)) << w;
        EXPECT_EQ(bounds(bottom), Rect(0, ch - 25, cw, ch)) << w;
        EXPECT_EQ(bounds(client), Rect(0, 30, cw, ch - 25)) << w;
        EXPECT_EQ(bounds(button), Rect(0, 0, cw, 25)) << w;
        // Worked example at 616 x 500: cw is 600 and ch is 462. The corner's left is 600 - 84 =
        // 516, and its top is 462 - 55 - 57 = 350.
        EXPECT_EQ(bounds(corner), Rect(cw - 84, ch - 55 - 57, cw - 34, ch - 55 - 37)) << w;
        // The platform widget's geometry must match the control's bounds after each resize.
        EXPECT_EQ(button->Widget()->geometry(), QRect(0, 0, cw, 25)) << w;
    }
}

// ---------------------------------------------------------------- descriptions

namespace {
const char* const GoodForm = R"(object TestForm: TTestForm
  Left = 20
  Top = 30
  Width = 316
  Height = 238
  Caption = 'It''s a test'#33
  Color = clBtnFace
  Font.Height = -11
  Font.Style = [fsBold]
  object Panel1: TPanel
    Height = 25
    Align = alBottom
    BevelOuter = bvNone
    object Button1: TButton
      Width = 300
      Height = 25
      Anchors = [akLeft, akTop, akRight, akBottom]
      Caption = 'Go'
      OnClick = Button1Click
    end
  end
  object ClientDataSet1: TClientDataSet
    Aggregates = <>
    Left = 8
    Data = {0A0B}
  end
  object DataSource1: TDataSource
    DataSet = ClientDataSet1
  end
end
)";
} // namespace

TEST(FormReader, BuildsTheTreeWithPropertiesReferencesAndHandlers)
{
    TTestForm form(nullptr);
    ReadComponent(form, GoodForm);
    EXPECT_EQ(form.Name(), "TestForm");
    EXPECT_EQ(form.Caption(), "It's a test!");
    // The client width is 316 - 16 = 300. The panel's top is (238 - 38) - 25 = 175, because
    // alBottom places it at the foot of the 200-pixel client.
    EXPECT_EQ(form.ClientWidth(), 300);
    EXPECT_EQ(form.Color(), clBtnFace);
    EXPECT_EQ(form.Font()->Style(), TFontStyles(fsBold));
    ASSERT_NE(form.Panel1, nullptr);
    ASSERT_NE(form.Button1, nullptr);
    EXPECT_EQ(form.Panel1->Align(), alBottom);
    EXPECT_EQ(form.Panel1->BevelOuter(), bvNone);
    EXPECT_EQ(form.Button1->Parent(), form.Panel1);
    EXPECT_EQ(form.Button1->Anchors(), TAnchors(akLeft) | akTop | akRight | akBottom);
    EXPECT_EQ(form.Panel1->Top(), 200 - 25);
    ASSERT_NE(form.DataSource1, nullptr);
    auto* ds = qobject_cast<TClientDataSet*>(form.FindComponent("ClientDataSet1"));
    ASSERT_NE(ds, nullptr);
    // The DataSet reference names a component declared earlier in the text and resolves to that
    // same object.
    EXPECT_EQ(form.DataSource1->DataSet(), ds);
    EXPECT_EQ(ds->Data(), std::string("\x0A\x0B"));
    EXPECT_EQ(ds->DesignLeft(), 8);
    EXPECT_FALSE(form.IsLoading());

    // OnClick named Button1Click was bound to the form's method, so a click reaches TTestForm and
    // counts.
    form.Button1->Click();
    EXPECT_EQ(form.Clicks, 1);
}

// Name labels the instance and is what PrintTo shows. Expected is the exact message, including its
// line number.
struct BadFormCase {
    const char* Name;
    std::string Text;
    const char* Expected;
};

// Without this, gtest would print the case as raw bytes in failure output.
void PrintTo(const BadFormCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class BadForm : public testing::TestWithParam<BadFormCase> {};

TEST_P(BadForm, RaisesWithTheLineAndLeavesNothingBuilt)
{
    TTestForm form(nullptr);
    try {
        ReadComponent(form, GetParam().Text);
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), GetParam().Expected);
    }
    // A failed read must leave nothing behind: no owned components, no field pointers, and the
    // loading flag cleared.
    EXPECT_EQ(form.ComponentCount(), 0);
    EXPECT_EQ(form.Panel1, nullptr);
    EXPECT_EQ(form.Button1, nullptr);
    EXPECT_FALSE(form.IsLoading());
}

namespace {
// The good form with one line replaced.
std::string GoodWith(const std::string& Line, const std::string& Replacement)
{
    // Line must occur in GoodForm. Only its first occurrence is replaced, and a missing Line makes
    // replace throw std::out_of_range.
    std::string text = GoodForm;
    text.replace(text.find(Line), Line.size(), Replacement);
    return text;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, BadForm,
    testing::Values(BadFormCase{"MissingEnd", GoodWith("  end\nend\n", "  end\n"),
                                "Line 30: 'end' expected at the end of the description"},
                    BadFormCase{"NoEquals", GoodWith("Left = 20", "Left 20"), "Line 2: '=' expected but '2' found"},
                    BadFormCase{"UnterminatedString", GoodWith("'Go'", "'Go"), "Line 18: unterminated string"},
                    BadFormCase{"OddBinary", GoodWith("{0A0B}", "{0A0}"),
                                "Line 25: a binary value has an odd number of hexadecimal digits"},
                    BadFormCase{"UnknownClass", GoodWith("TPanel", "TPanelX"), "Line 10: class TPanelX not found"},
                    BadFormCase{"UnknownProperty", GoodWith("BevelOuter", "BevelOutre"),
                                "Line 13: property TPanel.BevelOutre does not exist"},
                    BadFormCase{"WrongKind", GoodWith("Height = 25\n    Align", "Height = 'tall'\n    Align"),
                                "Line 11: invalid value for TPanel.Height: an integer expected"},
                    BadFormCase{"UnknownEnumValue", GoodWith("alBottom", "alMiddle"),
                                "Line 12: alMiddle is not a value of TAlign (TPanel.Align)"},
                    BadFormCase{"UnknownSetMember", GoodWith("akBottom]", "akBelow]"),
                                "Line 17: akBelow is not a member of TAnchors (TButton.Anchors)"},
                    BadFormCase{"UnknownSubProperty", GoodWith("Font.Height", "Font.Heigth"),
                                "Line 8: property TFont.Heigth does not exist"},
                    BadFormCase{"UnknownReference", GoodWith("DataSet = ClientDataSet1", "DataSet = ClientDataSet2"),
                                "Line 28: component ClientDataSet2 not found"},
                    BadFormCase{"ReferenceOfWrongClass", GoodWith("DataSet = ClientDataSet1", "DataSet = Panel1"),
                                "Line 28: Panel1 is a TPanel, not a TDataSet"},
                    BadFormCase{"MissingHandler", GoodWith("Button1Click", "Button2Click"),
                                "Line 19: method Button2Click not found in TTestForm"},
                    BadFormCase{"DuplicateName", GoodWith("object DataSource1", "object Panel1"),
                                "Line 27: A component named Panel1 already exists"},
                    BadFormCase{"WrongRootClass", GoodWith("TTestForm", "TOtherForm"),
                                "Line 1: the description is of class TOtherForm, not of TTestForm"},
                    BadFormCase{"CollectionItems", GoodWith("<>", "<item end>"),
                                "Line 23: collection items are not supported; only an empty collection <> is"}),
    [](const testing::TestParamInfo<BadFormCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- drawing

namespace {
QRgb Rgb(TColor Color)
{
    // Colours are compared as QRgb, so system colours are resolved the same way the drawing code
    // resolves them.
    return ColorToQColor(Color).rgb();
}

QImage Blank20()
{
    // The magenta fill shows every pixel the drawing leaves untouched.
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    return image;
}
} // namespace

TEST(Drawing, FrameControlDrawsTheThreeCheckBoxStates)
{
    struct Case {
        UINT Flags;
        TColor Inside;
        // An unchecked box has no tick, so its mark points must show the inside colour.
        TColor Mark; // the tick's colour, or the inside's when unchecked
    };
    for (const Case& c :
         {Case{DFCS_BUTTONCHECK, clWindow, clWindow}, Case{DFCS_BUTTONCHECK | DFCS_CHECKED, clWindow, clWindowText},
          Case{DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE, clBtnFace, clBtnShadow}}) {
        TCanvas canvas;
        QImage image = Blank20();
        canvas.SetBuffer(&image);
        // The right and bottom edges are exclusive, so the box covers pixels 0..13 and (14, 14)
        // lies outside it.
        TRect box = Rect(0, 0, 14, 14);
        ASSERT_TRUE(DrawFrameControl(canvas.Handle(), &box, DFC_BUTTON, c.Flags));
        // The outer ring is shadow on the top and left and highlight on the bottom and right. (13,
        // 0) is highlight, so the right line owns the top-right corner. The inner ring is dark
        // shadow at the top-left and light at the bottom-right.
        EXPECT_EQ(image.pixel(0, 0), Rgb(clBtnShadow));
        EXPECT_EQ(image.pixel(0, 12), Rgb(clBtnShadow));
        EXPECT_EQ(image.pixel(13, 13), Rgb(clBtnHighlight));
        EXPECT_EQ(image.pixel(13, 0), Rgb(clBtnHighlight));
        EXPECT_EQ(image.pixel(1, 1), Rgb(cl3DDkShadow));
        EXPECT_EQ(image.pixel(12, 12), Rgb(cl3DLight));
        EXPECT_EQ(image.pixel(3, 3), Rgb(c.Inside)) << c.Flags;
        for (const QPoint p : {QPoint(3, 5), QPoint(5, 7), QPoint(5, 9), QPoint(9, 3)})
            EXPECT_EQ(image.pixel(p), Rgb(c.Mark)) << c.Flags << " at " << p.x() << "," << p.y();
        EXPECT_EQ(image.pixel(14, 14), QColor(Qt::magenta).rgb()); // nothing outside the box
    }
}

TEST(Drawing, AtScaleTwoLinesAreEvenAndTheTickIsSmooth)
{
    QImage image(QSize(48, 48), QImage::Format_RGB32);
    // With a ratio of 2, the 48 x 48 device image is 24 x 24 logical, and each logical line must
    // cover two device pixels.
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    TCanvas canvas;
    canvas.SetBuffer(&image);
    TRect box = Rect(5, 5, 19, 19); // 14 x 14 logical: 28 x 28 device pixels from (10, 10)
    DrawFrameControl(&canvas, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
    TRect cell = Rect(0, 0, 24, 24);
    DrawEdge(&canvas, &cell, BDR_RAISEDINNER, BF_BOTTOMRIGHT);

    // Down the box's middle column: each frame line is two device pixels.
    const auto color = [&](int X, int Y) { return image.pixel(X, Y); };
    const auto rgb = [](TColor C) { return ColorToQColor(C).rgb(); };
    // The box starts at device x 10 and is 28 wide, so column 24 is its middle. Rows 10 and 11 are
    // the outer line and rows 12 and 13 the inner one.
    const int mid = 10 + 14;
    const std::vector<TColor> top = {clBtnShadow, clBtnShadow, cl3DDkShadow, cl3DDkShadow};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(color(mid, 10 + i), rgb(top[std::size_t(i)])) << i;
    // The box ends at device row 38 (exclusive), so rows 36 and 37 are the outer highlight and row
    // 35 is the inner light.
    EXPECT_EQ(color(12, 37), rgb(clBtnHighlight)); // the bottom line, two pixels
    EXPECT_EQ(color(12, 36), rgb(clBtnHighlight));
    EXPECT_EQ(color(12, 35), rgb(cl3DLight));
    // The tick has pixels between the mark's colour and the box's: anti-aliased.
    int between = 0;
    // Rows and columns 14..33 are inside both two-pixel frame lines. More than 10 pixels in
    // neither the window colour nor the text colour means the tick is blended.
    for (int y = 14; y < 34; ++y)
        for (int x = 14; x < 34; ++x)
            between += color(x, y) != rgb(clWindow) && color(x, y) != rgb(clWindowText);
    EXPECT_GT(between, 10);
    // The bevel's shadow on the bottom and right, two device pixels from the edge.
    EXPECT_EQ(color(40, 47), rgb(clBtnShadow));
    EXPECT_EQ(color(40, 46), rgb(clBtnShadow));
    EXPECT_EQ(color(40, 45), qRgb(255, 255, 255));
}

// Text is drawn and measured from glyphs learnt once where it can be;
// every pixel and width must be what shaping the whole text gives. The reference draws each text as
// the canvas does for text it cannot lay out itself: the cell filled, then
// the text clipped to it.
TEST(Drawing, TextGivesTheShapedTextsPixelsAndWidth)
{
    const std::vector<std::string> texts = {"0123456789",
                                            "1/1/1990",
                                            "12/31/2024",
                                            "1000000.25",
                                            "Last123456",
                                            "First98765",
                                            "Salary = 42",
                                            "AVATAR To Wa Yo LT",
                                            "office affinity fjord",
                                            "  spaced  out  ",
                                            "x",
                                            "~!@#$%^&*()_+{}|:<>?",
                                            "Gr\u00fc\u00dfe",
                                            "tab\there",
                                            "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"};
    // As a QRect, right() and bottom() are inclusive (122 and 18), so the TRect passed to TextRect
    // adds one to each.
    const QRect cell(3, 2, 120, 17);
    // Whether the canvas draws Text at X as shaping it does, with painters
    // that lay text out in Direction (a painter's own is automatic).
    const auto drawnAsShaped = [&](TCanvas& Canvas, const std::string& Text, int X,
                                   Qt::LayoutDirection Direction = Qt::LayoutDirectionAuto) {
        const QFont font = Canvas.Font.ToQFont();
        QImage ours(160, 24, QImage::Format_ARGB32_Premultiplied), shaped = ours;
        ours.fill(Qt::magenta);
        shaped.fill(Qt::magenta);
        QPainter cycle(&ours);
        cycle.setLayoutDirection(Direction);
        Canvas.SetBuffer(&ours);
        Canvas.BeginPaint(cycle);
        // The text is drawn at X with a top of 3. The reference draws at baseline 3 + ascent, the
        // same position.
        Canvas.TextRect(Rect(cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1), X, 3, Text);
        Canvas.EndPaint();
        cycle.end();
        QPainter p(&shaped);
        p.setLayoutDirection(Direction);
        p.fillRect(cell, ColorToQColor(clWindow));
        p.setClipRect(cell);
        p.setFont(font);
        p.setPen(ColorToQColor(clWindowText));
        p.drawText(X, 3 + QFontMetrics(font).ascent(), QString::fromStdString(Text));
        p.end();
        // Whole images are compared, so any pixel outside the cell that either side touched also
        // counts.
        return ours == shaped;
    };
    // Both signs of font height and three styles are tried, since glyph shapes and widths change
    // with each.
    for (const int height : {-11, -13, -16, -21, 12}) {
        for (const TFontStyles style : {TFontStyles(), TFontStyles(fsBold), TFontStyles(fsItalic)}) {
            TCanvas canvas;
            canvas.Font.SetHeight(height);
            canvas.Font.SetStyle(style);
            canvas.Brush.Color = clWindow;
            const QFont font = canvas.Font.ToQFont();
            for (const std::string& text : texts) {
                // The width must equal Qt's advance for the whole string. That covers kerning
                // pairs and sequences such as "ffi", where shaping may differ from summing single
                // glyphs.
                EXPECT_EQ(canvas.TextWidth(text), QFontMetrics(font).horizontalAdvance(QString::fromStdString(text)))
                    << "\"" << text << "\" at height " << height << ", style " << int(style);
                // The three starting points give text well inside the cell, text starting left of
                // it and clipped, and text running past its right edge.
                for (const int x : {cell.left() + 2, cell.left() - 3, cell.right() - 40})
                    EXPECT_TRUE(drawnAsShaped(canvas, text, x))
                        << "\"" << text << "\" at x " << x << ", height " << height << ", style " << int(style);
            }
        }
    }

    // Laid out right to left, the neutral characters at a text's ends move.
    TCanvas canvas;
    canvas.Brush.Color = clWindow;
    // Each text begins or ends with neutral characters such as digits, brackets, spaces or "=",
    // whose order changes in a right-to-left layout.
    for (const std::string text : {"Salary = 42", "1/1/1990", "(x) ", "-5"})
        EXPECT_TRUE(drawnAsShaped(canvas, text, cell.left() + 2, Qt::RightToLeft))
            << "\"" << text << "\" right to left";
}

TEST(Drawing, EdgeDrawsTheRaisedInnerBevelInOrder)
{
    TCanvas canvas;
    QImage image = Blank20();
    canvas.SetBuffer(&image);
    TRect r = Rect(0, 0, 10, 10);
    // BF_BOTTOMRIGHT draws only the shadow on the right and bottom lines, so the top-left pixel
    // stays magenta.
    DrawEdge(canvas.Handle(), &r, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::magenta).rgb());
    EXPECT_EQ(image.pixel(9, 0), Rgb(clBtnShadow));
    // Drawing the top-left second lets the highlight's top line overwrite the shadow at (9, 0).
    // The bottom-right corner (9, 9) stays shadow.
    DrawEdge(canvas.Handle(), &r, BDR_RAISEDINNER, BF_TOPLEFT);
    EXPECT_EQ(image.pixel(0, 0), Rgb(clBtnHighlight));
    EXPECT_EQ(image.pixel(9, 0), Rgb(clBtnHighlight)); // the top line ends in the corner
    EXPECT_EQ(image.pixel(0, 9), Rgb(clBtnHighlight));
    EXPECT_EQ(image.pixel(9, 9), Rgb(clBtnShadow));
    EXPECT_EQ(image.pixel(9, 5), Rgb(clBtnShadow));
    EXPECT_EQ(image.pixel(5, 9), Rgb(clBtnShadow));
    EXPECT_EQ(image.pixel(5, 5), QColor(Qt::magenta).rgb());

    TRect grown = Rect(5, 5, 10, 10);
    // InflateRect moves left and right out by 1 and top and bottom in by 2, so (5,5,10,10) becomes
    // (4,7,11,8).
    InflateRect(grown, 1, -2);
    EXPECT_EQ(grown, Rect(4, 7, 11, 8));
}

namespace {
class TSwatch : public TCustomControl {
public:
    explicit TSwatch(TComponent* AOwner) : TCustomControl(AOwner) {}
    // Paints counts paint cycles, so a test can tell a canvas draw from a repaint.
    int Paints = 0;

protected:
    void Paint() override
    {
        ++Paints;
        TCustomControl::Paint();
    }
};
} // namespace

TEST(Drawing, CanvasOutsidePaintReachesTheScreenAtOnce)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 216, 138);
    auto* swatch = new TSwatch(&form);
    swatch->SetParent(&form);
    swatch->SetBounds(0, 0, 50, 50);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    // repaint paints at once rather than queuing, so at least one Paint has run before the count
    // is taken.
    swatch->Widget()->repaint();
    const int paints = swatch->Paints;
    ASSERT_GT(paints, 0);

    swatch->Canvas()->Brush.Color = clRed;
    // This draw happens outside Paint, so it goes to the control's buffer.
    swatch->Canvas()->FillRect(Rect(10, 10, 20, 20));
    EXPECT_EQ(swatch->Paints, paints); // drawn on the buffer, not by a new paint cycle
    EXPECT_EQ(swatch->Buffer().pixel(15, 15), QColor(Qt::red).rgb());
    // A grab shows the red pixel at once, with no further paint cycle.
    EXPECT_EQ(swatch->Widget()->grab().toImage().pixel(15, 15), QColor(Qt::red).rgb());
    // A pixel outside the filled square keeps the window colour from the earlier paint.
    EXPECT_EQ(swatch->Buffer().pixel(30, 30), Rgb(clWindow));
}

// ---------------------------------------------------------------- exceptions

TEST(Application, DefaultHandlerShowsTheMessageAndGoesOn)
{
    // The application title becomes the caption of the error box.
    Application->SetTitle("Ticksheet");
    TTestForm form(nullptr);
    ReadComponent(form, GoodForm);
    form.Show();
    // The exception escapes a click handler and must reach the application's default handler, not
    // end the program.
    form.Button1->SetOnClick([](TObject*) { throw EConvertError("'x' is not a valid number"); });
    auto* button = static_cast<QPushButton*>(form.Button1->Widget());
    // AnswerBoxes runs the action and returns every message box shown meanwhile, with its title
    // and text.
    const auto boxes = AnswerBoxes([&] { Click(button, button->rect().center()); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Ticksheet");
    // The handler adds a final period to the message.
    EXPECT_EQ(boxes[0].Text, "'x' is not a valid number.");

    int clicks = 0;
    form.Button1->SetOnClick([&](TObject*) { ++clicks; });
    // After the error, the form still takes clicks: the new handler runs once and no box appears.
    EXPECT_TRUE(AnswerBoxes([&] { Click(button, button->rect().center()); }).empty());
    EXPECT_EQ(clicks, 1);
}

TEST(Dialogs, ShowMessageAndConfirmCarryTheirCaptions)
{
    Application->SetTitle("Ticksheet");
    const auto shown = AnswerBoxes([] { ShowMessage("Salary = 95500"); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Title, "Ticksheet");
    EXPECT_EQ(shown[0].Text, "Salary = 95500");

    int result = 0;
    // The second argument picks the button pressed. Cancel gives mrCancel, and the call without it
    // on the next line yields mrOk.
    const auto confirm = AnswerBoxes([&] { result = MessageDlg("Delete record?", mtConfirmation, mbOK | mbCancel); },
                                     QMessageBox::Cancel);
    ASSERT_EQ(confirm.size(), 1u);
    // A confirmation carries the caption "Confirm", not the application title.
    EXPECT_EQ(confirm[0].Title, "Confirm");
    EXPECT_EQ(result, mrCancel);
    AnswerBoxes([&] { result = MessageDlg("Delete record?", mtConfirmation, mbOK | mbCancel); });
    EXPECT_EQ(result, mrOk);
}

TEST(Application, StartupErrorTextEndsTheMessageWithOnePeriod)
{
    const std::string head = "Exception EConvertError in module ticksheet_tests at [0-9A-F]{8}\\.\n";
    // The header names the class, the module and an 8-digit hex address. The message then ends
    // with exactly one period: one is added when missing, none is doubled, and an empty message
    // leaves only the header.
    EXPECT_THAT(Application->StartupErrorText(EConvertError("Line 5")), testing::MatchesRegex(head + "Line 5\\."));
    EXPECT_THAT(Application->StartupErrorText(EConvertError("Done.")), testing::MatchesRegex(head + "Done\\."));
    EXPECT_THAT(Application->StartupErrorText(EConvertError("")), testing::MatchesRegex(head));
    // An exception outside the Vcl hierarchy is reported under the class name Exception.
    EXPECT_THAT(Application->StartupErrorText(std::runtime_error("plain")),
                testing::MatchesRegex("Exception Exception in module ticksheet_tests at [0-9A-F]{8}\\.\nplain\\."));
}

TEST(Application, WithoutADisplayTheProgramSaysSoAndEndsWithOne)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With every display variable removed, the program cannot open a window and must say why on
    // stderr.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    program.setProcessEnvironment(env);
    program.start(TICKSHEET_PROGRAM, {});
    // The 20 s limit fails the test instead of hanging it if the program waits for a display.
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString text = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(text.contains("needs a graphical session")) << text.toStdString();
    EXPECT_TRUE(text.contains("DISPLAY")) << text.toStdString();

    // With a display named that does not answer, the message must quote the DISPLAY value it
    // tried.
    env.insert("DISPLAY", ":987"); // no X server there
    program.setProcessEnvironment(env);
    program.start(TICKSHEET_PROGRAM, {});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(program.readAllStandardError()).contains("DISPLAY=:987"));
}

using StartupDeathTest = testing::Test;

TEST_F(StartupDeathTest, BrokenDescriptionEndsWithApplicationError)
{
    // The threadsafe style runs the death statement in a freshly started copy of the test binary,
    // not a fork of this one, which already runs Qt.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // CreateForm with a broken description must end the process with code 1. Stderr must carry the
    // "Application Error" header and the reader's line-numbered message.
    EXPECT_EXIT(
        {
            TBrokenForm* form = nullptr;
            AnswerBoxes([&] { Application->CreateForm(form); });
        },
        testing::ExitedWithCode(1),
        "Application Error\nException EReadError in module ticksheet_tests at [0-9A-F]{8}\\.\nLine 5: 'end' expected");
}

TEST_F(StartupDeathTest, BrokenPacketEndsWithApplicationError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A form whose data packet fails to load must also exit with code 1, reporting EDBClient with
    // a "Data packet: " message.
    EXPECT_EXIT(
        {
            TBadPacketForm* form = nullptr;
            AnswerBoxes([&] { Application->CreateForm(form); });
        },
        testing::ExitedWithCode(1), "Exception EDBClient in module ticksheet_tests at [0-9A-F]{8}\\.\nData packet: ");
}
