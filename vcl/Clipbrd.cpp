/*
 * Wraps Qt's application clipboard for plain text and text with HTML, through a single shared
 * instance.
 */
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

void TClipboard::SetTextAndHtml(QByteArray Text, QByteArray Html)
{
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), Text);
    data->setData(QStringLiteral("text/html"), Html);
    QGuiApplication::clipboard()->setMimeData(data); // which owns it
}

TClipboard* Clipboard()
{
    // Created on first call and shared by every caller.
    static TClipboard clipboard;
    return &clipboard;
}

} // namespace Vcl
