#include "Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace Vcl {

std::string TClipboard::AsText() const
{
    return QGuiApplication::clipboard()->text().toStdString();
}

void TClipboard::SetAsText(const std::string& Value)
{
    QGuiApplication::clipboard()->setText(QString::fromStdString(Value));
}

void TClipboard::SetTextAndHtml(const std::string& Text, const std::string& Html)
{
    auto* data = new QMimeData;
    // Stored as the UTF-8 bytes given: QMimeData makes the text of them
    // only when it is asked for it.
    data->setData(QStringLiteral("text/plain"), QByteArray(Text.data(), qsizetype(Text.size())));
    data->setData(QStringLiteral("text/html"), QByteArray(Html.data(), qsizetype(Html.size())));
    QGuiApplication::clipboard()->setMimeData(data); // which owns it
}

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}

} // namespace Vcl
