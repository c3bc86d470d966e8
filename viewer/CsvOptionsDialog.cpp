/*
 * Builds a form of four combo boxes and a text field, where each combo item carries the value it
 * stands for as its item data. options() reads the current items' data and the field's text back
 * into a TCsvOptions. Nothing here sets a current item, so each box stays at its first item, the
 * one for "found from the file". The separator box's data is the separator character itself, with
 * 0 meaning "found from the file".
 */
#include "CsvOptionsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace Ticksheet {

namespace {

// A combo box of choices, each with the value it stands for; the first is
// "found from the file".
QComboBox* Choices(const char* Name, std::initializer_list<std::pair<const char*, int>> Items)
{
    // The box has no parent yet; it passes to the dialog once the form adds it as a row.
    auto* box = new QComboBox;
    box->setObjectName(Name);
    // Items are shown in the order given. The first item added to an empty box becomes its current
    // one.
    for (const auto& [text, value] : Items)
        box->addItem(text, value);
    return box;
}

TCsvChoice ChoiceOf(const QComboBox* Box)
{
    // The item data is the enum's int value, cast back to TCsvChoice.
    return TCsvChoice(Box->currentData().toInt());
}

} // namespace

CsvOptionsDialog::CsvOptionsDialog(const QString& FileName, QWidget* parent)
    : QDialog(parent), FEncoding(Choices("encoding", {{"Found from the file", int(TCsvEncoding::Detect)},
                                                      {"UTF-8", int(TCsvEncoding::Utf8)},
                                                      {"Windows-1252", int(TCsvEncoding::Windows1252)},
                                                      {"Latin-1 (ISO 8859-1)", int(TCsvEncoding::Latin1)}})),
      FSeparator(Choices("separator", {{"Found from the file", 0},
                                       {"Comma", ','},
                                       {"Semicolon", ';'},
                                       {"Tab", '\t'},
                                       {"Space", ' '},
                                       {"Vertical bar |", '|'}})),
      FTitles(Choices("titles", {{"Found from the file", int(TCsvChoice::Detect)},
                                 {"The first line holds the titles", int(TCsvChoice::Yes)},
                                 {"No title line", int(TCsvChoice::No)}})),
      FDecimal(Choices("decimal", {{"Found from the file", int(TCsvChoice::Detect)},
                                   {"Comma (1,5)", int(TCsvChoice::Yes)},
                                   {"Point (1.5)", int(TCsvChoice::No)}})),
      FTextColumns(new QLineEdit)
{
    setWindowTitle("Open " + FileName);
    FTextColumns->setObjectName("textColumns");
    FTextColumns->setPlaceholderText("titles or numbers, separated by commas");
    // Giving the layout the dialog as its parent makes it the dialog's layout. Each addRow then
    // reparents its widget to the dialog.
    auto* form = new QFormLayout(this);
    // The & before a letter makes Alt and that letter move the keyboard to the row's field,
    // through the label the form makes.
    form->addRow("&Encoding:", FEncoding);
    form->addRow("&Separator:", FSeparator);
    form->addRow("&Titles:", FTitles);
    form->addRow("&Decimal mark:", FDecimal);
    form->addRow("&Keep as text:", FTextColumns);
    // Open has the accept role, so pressing it emits accepted and accepts the dialog.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

TCsvOptions CsvOptionsDialog::options() const
{
    TCsvOptions options;
    options.Encoding = TCsvEncoding(FEncoding->currentData().toInt());
    // The data is the character's code: Semicolon's 59 gives ';', and the first item's 0 leaves
    // the separator to be found from the file.
    options.Separator = char(FSeparator->currentData().toInt());
    options.Titles = ChoiceOf(FTitles);
    options.DecimalComma = ChoiceOf(FDecimal);
    // For " Name, 3,, Price , " the split drops the empty parts, and trimming gives "Name", "3"
    // and "Price". A part of spaces only, as in ", ,", is empty once trimmed and dropped too.
    for (const QString& column : FTextColumns->text().split(',', Qt::SkipEmptyParts))
        if (const QString trimmed = column.trimmed(); !trimmed.isEmpty())
            options.TextColumns.push_back(trimmed.toStdString());
    return options;
}

} // namespace Ticksheet
