// The system clipboard.
#pragma once

#include <string>

namespace Vcl {

class TClipboard {
public:
    // The clipboard's plain text (UTF-8), empty when it holds none.
    std::string AsText() const;
    void SetAsText(const std::string& Value);
    // Puts the same contents as plain text and as HTML, both UTF-8, so that
    // a program that reads HTML (a spreadsheet) takes its structure.
    void SetTextAndHtml(const std::string& Text, const std::string& Html);
};

// The application's clipboard.
TClipboard* Clipboard();

} // namespace Vcl
