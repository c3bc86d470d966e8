// How File > Open reads a text file: its encoding, separator, title line,
// decimal comma and the columns kept as text, each found from the file
// unless chosen.
#pragma once

#include "CsvFile.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace Ticksheet {

class CsvOptionsDialog : public QDialog {
    Q_OBJECT

public:
    // Asks how to read the file named FileName; every choice starts at
    // "found from the file".
    explicit CsvOptionsDialog(const QString& FileName, QWidget* parent = nullptr);

    // The choices made: the columns kept as text are given by their titles
    // or numbers, separated by commas.
    TCsvOptions options() const;

private:
    QComboBox* FEncoding;
    QComboBox* FSeparator;
    QComboBox* FTitles;
    QComboBox* FDecimal;
    QLineEdit* FTextColumns;
};

} // namespace Ticksheet
