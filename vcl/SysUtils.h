// Exceptions and the formatting routines of the run-time library.
#pragma once

#include <exception>
#include <string>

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
// and an exponent only where the general format needs one ("1E20").
std::string FloatToStr(double Value);

// The decimal separator of the user's locale.
char DecimalSeparator();
