// Exceptions, the formatting routines of the run-time library, and a
// guard that runs clean-up code however a scope ends.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace Vcl {

// Root of every error the library and the program raise. The message is
// meant for the user: the default handler shows it as it stands.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}

    virtual const char* ClassName() const { return "Exception"; }
    const std::string& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Declares an error class with its own ClassName.
#define VCL_DECLARE_EXCEPTION(Name, Base)                                                                              \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
        const char* ClassName() const override { return #Name; }                                                       \
    }

VCL_DECLARE_EXCEPTION(EConvertError, Exception);
VCL_DECLARE_EXCEPTION(EListError, Exception);
VCL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VCL_DECLARE_EXCEPTION(EComponentError, Exception);
VCL_DECLARE_EXCEPTION(EResNotFound, Exception);
VCL_DECLARE_EXCEPTION(EReadError, Exception);

// Text of Value in general format: at most 15 significant digits, rounded,
// no trailing zeros, no thousands separators, the user's decimal separator,
// and an exponent only where the general format needs one ("1E20"). The
// C library's locale plays no part.
std::string FloatToStr(double Value);
// The same with the decimal separator given, for many values in a row.
std::string FloatToStr(double Value, char Separator);

// The decimal separator of the user's locale.
char DecimalSeparator();

// Days since 30 December 1899, the fraction the time of day.
using TDateTime = double;

// Date-times as data packets store them: milliseconds counted from the
// start of 1 January of year 1, which is day 1 of the proleptic Gregorian
// calendar (28 December 1988 is day 726,099).
constexpr double MSecsPerDay = 86'400'000.0;
// Raises EConvertError for a date that does not exist (year 1 to 9999).
double PacketDateTime(int Year, int Month, int Day);
TDateTime PacketToDateTime(double Milliseconds);
double DateTimeToPacket(TDateTime Value);
// Packet milliseconds in ISO 8601 with a four-digit year: "2024-03-05",
// with a time "2024-03-05 12:14:00" and its milliseconds when it has some
// ("12:14:00.250"); empty outside years 1 to 9999.
std::string PacketTimeToIso(double Milliseconds);

// Whether every byte of Text is an ASCII character.
bool IsAscii(std::string_view Text);
// The characters of UTF-8 Text: its bytes that do not continue a character.
std::size_t Utf8Characters(std::string_view Text);

// Whether A and B are equal ignoring the case of ASCII letters.
bool SameText(std::string_view A, std::string_view B);

// Looks for a text inside others regardless of case and accents: both are
// compared with Unicode's case folding, compatibility decomposition and
// the marks accents add left out ("Éclair" is found in "eclairs"). Text
// is UTF-8.
class TTextSearch {
public:
    explicit TTextSearch(std::string_view Sought);
    bool FoundIn(std::string_view Text) const;
    // FoundIn for a Text known to be ASCII.
    bool FoundInAscii(std::string_view Text) const;

private:
    std::string FFolded; // the folded text sought, UTF-8
    bool FAscii;         // ... in ASCII characters alone
};

// Runs Action when the scope ends, however it ends. When the scope ends
// normally an exception from Action travels on; while another exception
// unwinds the scope, that first exception is the one that travels on and
// one from Action is dropped, since C++ cannot carry two.
template <class F> class TFinally {
public:
    explicit TFinally(F Action) : FAction(std::move(Action)), FUncaught(std::uncaught_exceptions()) {}
    ~TFinally() noexcept(false)
    {
        if (std::uncaught_exceptions() == FUncaught) {
            FAction();
            return;
        }
        try {
            FAction();
        } catch (...) {
        }
    }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F FAction;
    int FUncaught;
};

} // namespace Vcl
