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
    data->setText(QString::fromStdString(Text));
    data->setHtml(QString::fromStdString(Html));
    QGuiApplication::clipboard()->setMimeData(data); // which owns it
}

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}

} // namespace Vcl
