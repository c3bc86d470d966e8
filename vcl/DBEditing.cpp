// Editing a dataset's current record: Edit, the fields' SetAsString, Post
// and Cancel.
#include "DB.h"

#include "DataPacket.h"

#include <QDateTime>
#include <QLocale>

#include <charconv>
#include <climits>
#include <cstring>

namespace Vcl {

namespace {

// Text as a decimal integer, with the user's group separators or none.
bool TextToInteger(const QString& Text, std::int64_t& Value)
{
    const std::string plain = Text.toStdString();
    const char* end = plain.data() + plain.size();
    // from_chars rejects a leading '+', so it is skipped; "+42" gives 42. The whole text must be
    // consumed.
    const char* begin = plain.data() + (!plain.empty() && plain[0] == '+');
    if (const auto [at, fault] = std::from_chars(begin, end, Value); fault == std::errc() && at == end)
        return true;
    bool ok = false;
    // Otherwise the locale's reading applies, which may accept group separators such as "1,234".
    Value = QLocale().toLongLong(Text, &ok);
    return ok;
}

// A date with or without a time of day as packet milliseconds: ISO 8601,
// else the user's short date format with or without the short time format.
bool TextToPacketTime(const QString& Text, double& Milliseconds)
{
    QString iso = Text;
    if (iso.size() > 10 && iso[10] == ' ')
        iso[10] = 'T';
    QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!at.isValid() && Text.size() == 10)
        at = QDateTime(QDate::fromString(Text, Qt::ISODate), QTime(0, 0));
    const QLocale locale;
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    const QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // A two-digit year is of 1950 to 2049; four digits may be typed for one.
    const bool shortYear = !dateFormat.contains("yyyy") && dateFormat.contains("yy");
    // The four-digit variant is tried first, so a typed four-digit year is taken as it stands.
    const QString longDate = shortYear ? QString(dateFormat).replace("yy", "yyyy") : dateFormat;
    // Stops at the first format that gives a valid result.
    for (const QString& format : {longDate, longDate + ' ' + timeFormat, dateFormat, dateFormat + ' ' + timeFormat}) {
        if (at.isValid())
            break;
        // Formats without an hour give midnight of the date.
        at = format.contains('h', Qt::CaseInsensitive) ? locale.toDateTime(Text, format)
                                                       : QDateTime(locale.toDate(Text, format), QTime(0, 0));
        if (at.isValid() && shortYear && !format.startsWith(longDate) && at.date().year() < 1950)
            at = at.addYears(100);
    }
    if (!at.isValid() || at.date().year() < 1 || at.date().year() > 9999)
        return false;
    const QDate d = at.date();
    // Milliseconds since midnight are added to the day's packet value.
    Milliseconds = PacketDateTime(d.year(), d.month(), d.day()) + at.time().msecsSinceStartOfDay();
    return true;
}

} // namespace

void TField::SetAsString(const std::string& Text)
{
    TDataSet& ds = *FDataSet;
    // Only an edit started with Edit can take values.
    if (ds.State() != dsEdit)
        ds.DatabaseError("Dataset not in edit mode: field '" + FFieldName + "' cannot be set");
    const QString text = QString::fromStdString(Text).trimmed();
    const auto invalid = [&](const char* What) {
        throw EConvertError("'" + Text + "' is not " + What + " for field '" + FFieldName + "'");
    };
    TDataSet::TEditedValue edited;
    edited.Changed = true;
    // Empty text is null for every type; blank text is null except for strings, which keep the
    // untrimmed text.
    if (Text.empty() || (text.isEmpty() && FDataType != ftString && FDataType != ftWideString)) {
        edited.Value = Null;
    } else {
        switch (FDataType) {
        case ftInteger:
        case ftLargeint: {
            std::int64_t n = 0;
            if (!TextToInteger(text, n))
                invalid("an integer");
            // ftInteger holds 32 bits, so a wider value is rejected rather than truncated.
            if (FDataType == ftInteger && (n < INT32_MIN || n > INT32_MAX))
                invalid("a 32-bit integer");
            if (FDataType == ftInteger)
                edited.Value = std::int32_t(n);
            else
                edited.Value = n;
            break;
        }
        case ftFloat: {
            bool ok = false;
            double d = QLocale().toDouble(text, &ok);
            if (!ok)
                d = QLocale::c().toDouble(text, &ok);
            if (!ok)
                invalid("a number");
            edited.Value = d;
            break;
        }
        case ftFMTBcd: {
            const std::string plain = text.toStdString();
            std::int64_t scaled = 0;
            // FSize is the count of digits after the point. The locale's separator is tried first,
            // then the default one, and the value is kept as a scaled integer.
            if (!TextToDecimal(plain, FSize, scaled, DecimalSeparator()) && !TextToDecimal(plain, FSize, scaled))
                throw EConvertError("'" + Text + "' is not a decimal of 18 digits at most, " + std::to_string(FSize) +
                                    " of them after the point, for field '" + FFieldName + "'");
            edited.Value = scaled;
            break;
        }
        case ftDateTime: {
            double ms = 0;
            if (!TextToPacketTime(text, ms))
                invalid("a date (and time) in ISO 8601 or the short date format");
            edited.Value = PacketToDateTime(ms);
            break;
        }
        case ftString:
        case ftWideString: {
            std::string stored = Text;
            if (FDataType == ftString && IsAscii(stored)) {
                // ASCII text for ftString is limited to FSize characters; any other text is handed
                // to the storage.
                if (stored.size() > std::size_t(FSize))
                    ds.DatabaseError("Field '" + FFieldName + "' holds at most " + std::to_string(FSize) +
                                     " characters, not " + std::to_string(stored.size()));
            } else {
                ds.StoreString(*this, stored);
            }
            edited.Value = std::move(stored);
            break;
        }
        default: invalid("a value of a known type");
        }
    }
    // The bytes field reads see, as the storage keeps them.
    if (const auto* n = std::get_if<std::int32_t>(&edited.Value))
        std::memcpy(edited.Fixed, n, sizeof *n);
    else if (const auto* l = std::get_if<std::int64_t>(&edited.Value))
        std::memcpy(edited.Fixed, l, sizeof *l);
    else if (const auto* d = std::get_if<double>(&edited.Value)) {
        const double kept = FDataType == ftDateTime ? DateTimeToPacket(*d) : *d;
        std::memcpy(edited.Fixed, &kept, sizeof kept);
    }
    // FEdits is sized by Edit to one entry per field.
    ds.FEdits[std::size_t(FIndex)] = std::move(edited);
    ds.DataEvent(deRecordChange);
}

TFieldData TDataSet::EditedData(int FieldIndex) const
{
    const TEditedValue& e = FEdits[std::size_t(FieldIndex)];
    // A null edit gives empty data.
    if (std::holds_alternative<std::monostate>(e.Value))
        return {};
    if (const auto* s = std::get_if<std::string>(&e.Value))
        return {s->data(), std::uint32_t(s->size())};
    return {e.Fixed, std::holds_alternative<std::int32_t>(e.Value) ? 4u : 8u};
}

void TDataSet::Edit()
{
    CheckActive();
    // A second Edit keeps the edits already made.
    if (FEditing)
        return;
    if (FRecordCount == 0 || FRecNo < 0)
        DatabaseError("Cannot perform this operation on an empty dataset");
    if (!CanEdit())
        DatabaseError("Cannot modify a read-only dataset");
    // Every field starts unchanged.
    FEdits.assign(FFields.size(), {});
    // Post writes to this storage index, the record that was current at Edit.
    FEditStorage = Stored(FRecNo);
    FEditing = true;
}

void TDataSet::Post()
{
    CheckActive();
    if (!FEditing)
        DatabaseError("Dataset not in edit mode: there is nothing to post");
    std::vector<std::optional<TFieldValue>> values(FEdits.size());
    bool changed = false;
    // Only changed fields get values; with none, the storage is not called.
    for (std::size_t f = 0; f < FEdits.size(); ++f)
        if (FEdits[f].Changed) {
            values[f] = FEdits[f].Value;
            changed = true;
        }
    if (changed)
        InternalPost(FEditStorage, values);
    // A storage that hears its own change tells the controls of it, and
    // may have ended the edit by then.
    if (FEditing) {
        FEditing = false;
        FEdits.clear();
    }
    // The sort's order is made again at the next sort or filter.
    FSorted.clear();
    DataEvent(deRecordChange);
}

void TDataSet::Cancel()
{
    DropEdit(true);
}

void TDataSet::DropEdit(bool Notify)
{
    if (!FEditing)
        return;
    FEditing = false;
    FEdits.clear();
    // Cancel notifies; other callers may drop the edit silently.
    if (Notify)
        DataEvent(deRecordChange);
}

void TDataSet::InternalPost(int, std::span<const std::optional<TFieldValue>>)
{
    // Storages whose records can change override this.
    DatabaseError("The records of this dataset cannot be changed");
}

} // namespace Vcl
