// The system clipboard.
#pragma once

#include <QByteArray>

#include <string>

namespace Vcl {

class TClipboard {
public:
    // The clipboard's plain text (UTF-8), empty when it holds none.
    std::string AsText() const;
    void SetAsText(const std::string& Value);
    // Puts the same contents as plain text and as HTML, both UTF-8, so that
    // a program that reads HTML (a spreadsheet) takes its structure.
    // QMimeData keeps the bytes and makes the texts of them only when
    // asked for them.
    void SetTextAndHtml(QByteArray Text, QByteArray Html);
};

// The application's clipboard.
TClipboard* Clipboard();

} // namespace Vcl
