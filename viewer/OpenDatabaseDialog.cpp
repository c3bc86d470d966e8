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
// The remembered fields, by their settings' keys and their connection keywords.
constexpr const char* Remembered[] = {"host", "port", "dbname", "user"};
} // namespace

OpenDatabaseDialog::OpenDatabaseDialog(QWidget* parent)
    : QDialog(parent), FHost(new QLineEdit), FPort(new QLineEdit), FDatabase(new QLineEdit), FUser(new QLineEdit),
      FPassword(new QLineEdit)
{
    setWindowTitle("Open Database");
    setObjectName("open-database");
    FHost->setPlaceholderText("localhost");
    FPort->setPlaceholderText("5432");
    FPort->setValidator(new QIntValidator(1, 65535, FPort));
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setPlaceholderText("from ~/.pgpass, or asked when needed");
    const QSettings settings = ViewerSettings();
    QLineEdit* const fields[] = {FHost, FPort, FDatabase, FUser};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        fields[i]->setText(settings.value(QString("database/") + Remembered[i]).toString());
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

QString OpenDatabaseDialog::connectionString() const
{
    QStringList settings;
    const QLineEdit* const fields[] = {FHost, FPort, FDatabase, FUser, FPassword};
    const char* const keywords[] = {"host", "port", "dbname", "user", "password"};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const QString value = i < 4 ? fields[i]->text().trimmed() : fields[i]->text();
        if (value.isEmpty())
            continue;
        QString quoted = value;
        quoted.replace('\\', "\\\\").replace('\'', "\\'");
        settings << QString(keywords[i]) + "='" + quoted + "'";
    }
    return settings.join(' ');
}

void OpenDatabaseDialog::accept()
{
    QSettings settings = ViewerSettings();
    const QLineEdit* const fields[] = {FHost, FPort, FDatabase, FUser};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        settings.setValue(QString("database/") + Remembered[i], fields[i]->text().trimmed());
    QDialog::accept();
}

} // namespace Ticksheet
