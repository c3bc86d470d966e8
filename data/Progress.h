// Long work that tells how far it got and can be cancelled.
#pragma once

#include "SysUtils.h"

#include <functional>

namespace Ticksheet {

/// Called now and then during long work with the part done, from 0 to 1,
/// or -1 when the whole is not known; returning false cancels the work,
/// which then throws ECancelled.
using TProgress = std::function<bool(double Done)>;

/// Work cancelled through its TProgress; nothing it would have changed has.
class ECancelled : public Vcl::Exception {
public:
    /// "Cancelled".
    ECancelled() : Exception("Cancelled") {}
    /// "ECancelled".
    const char* ClassName() const override { return "ECancelled"; }
};

} // namespace Ticksheet
