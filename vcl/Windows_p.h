// Message boxes answered without being shown, for programs that drive the
// library unattended (benchmarks and tests). Not installed.
#pragma once

#include "Windows.h"

#include <functional>
#include <string>

namespace Vcl {

// While set, MessageBox shows nothing and returns what Answer returns for
// its text, caption and type; an empty function shows boxes again.
using TMessageBoxAnswer = std::function<int(const std::string& Text, const std::string& Caption, UINT Type)>;
void SetMessageBoxAnswer(TMessageBoxAnswer Answer);

} // namespace Vcl
