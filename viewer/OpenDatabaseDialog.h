// File > Open Database...: a PostgreSQL server's connection fields. The
// host, port, database and user are remembered for the next time; the
// password, typed masked, never is.
#pragma once

#include <QDialog>

#include <array>

class QLineEdit;

namespace Ticksheet {

class OpenDatabaseDialog : public QDialog {
    Q_OBJECT

public:
    explicit OpenDatabaseDialog(QWidget* parent = nullptr);

    // The fields as a libpq connection string, each value quoted; a field
    // left empty is left out, for libpq to find (PGHOST, ~/.pgpass, ...).
    QString connectionString() const;
    // Remembers the fields but the password.
    void accept() override;

    QLineEdit* host() const { return FHost; }
    QLineEdit* port() const { return FPort; }
    QLineEdit* database() const { return FDatabase; }
    QLineEdit* user() const { return FUser; }
    QLineEdit* password() const { return FPassword; }

private:
    // The fields in the order of their connection keywords.
    std::array<QLineEdit*, 5> fields() const;

    QLineEdit* FHost;
    QLineEdit* FPort;
    QLineEdit* FDatabase;
    QLineEdit* FUser;
    QLineEdit* FPassword;
};

} // namespace Ticksheet
