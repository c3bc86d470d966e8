/*
 * Five line edits for a PostgreSQL connection. The first four are filled from the viewer's
 * settings and saved back when the dialog is accepted. fields() lines the edits up with Keywords
 * by index, and every loop relies on that. connectionString() joins the non-empty ones into
 * keyword='value' pairs.
 */
#include "OpenDatabaseDialog.h"

#include "RecentFiles.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace Ticksheet {

namespace {
// The connection keywords of the fields, in their order; all but the
// password are remembered, under "database/" and the keyword.
constexpr const char* Keywords[] = {"host", "port", "dbname", "user", "password"};
// The number of leading Keywords that are remembered; the password, last, is not.
constexpr std::size_t Remembered = 4;
} // namespace

OpenDatabaseDialog::OpenDatabaseDialog(QWidget* parent)
    : QDialog(parent), FHost(new QLineEdit), FPort(new QLineEdit), FDatabase(new QLineEdit), FUser(new QLineEdit),
      FPassword(new QLineEdit)
{
    setWindowTitle("Open Database");
    setObjectName("open-database");
    FHost->setPlaceholderText("localhost");
    FPort->setPlaceholderText("5432");
    // The validator takes port numbers from 1 to 65535 only.
    FPort->setValidator(new QIntValidator(1, 65535, FPort));
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setPlaceholderText("from ~/.pgpass, or asked when needed");
    const QSettings settings = ViewerSettings();
    for (std::size_t i = 0; i < Remembered; ++i)
        fields()[i]->setText(settings.value(QString("database/") + Keywords[i]).toString());
    auto* form = new QFormLayout(this);
    form->addRow("PostgreSQL &host:", FHost);
    form->addRow("P&ort:", FPort);
    form->addRow("&Database:", FDatabase);
    form->addRow("&User:", FUser);
    form->addRow("&Password:", FPassword);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("&Connect");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// The order must match Keywords.
std::array<QLineEdit*, 5> OpenDatabaseDialog::fields() const
{
    return {FHost, FPort, FDatabase, FUser, FPassword};
}

QString OpenDatabaseDialog::connectionString() const
{
    QStringList settings;
    for (std::size_t i = 0; i < std::size(Keywords); ++i) {
        // A password is taken as typed, spaces too.
        QString value = i < Remembered ? fields()[i]->text().trimmed() : fields()[i]->text();
        // An empty field leaves its keyword out of the string altogether.
        if (!value.isEmpty())
            settings << QString(Keywords[i]) + "='" + value.replace('\\', "\\\\").replace('\'', "\\'") + "'";
    }
    // For example: host='db' port='5432' user='me'.
    return settings.join(' ');
}

void OpenDatabaseDialog::accept()
{
    QSettings settings = ViewerSettings();
    for (std::size_t i = 0; i < Remembered; ++i)
        settings.setValue(QString("database/") + Keywords[i], fields()[i]->text().trimmed());
    QDialog::accept();
}

} // namespace Ticksheet
