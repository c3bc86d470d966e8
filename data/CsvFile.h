// CSV files: read into a dataset, and a dataset (or its ticked records)
// written out.
#pragma once

#include "BookmarkList.h"
#include "DBClient.h"
#include "Progress.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Ticksheet {

/// A CSV file that cannot be read or written; the message names the line
/// and column of a fault in the file.
class ECsvError : public Vcl::EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    /// "ECsvError".
    const char* ClassName() const override { return "ECsvError"; }
};

/// The text's encoding: found from the bytes (UTF-8 when they are UTF-8,
/// else Windows-1252), or as given.
enum class TCsvEncoding { Detect, Utf8, Windows1252, Latin1 };
/// A yes or no of the file's form, found from the text or given.
enum class TCsvChoice { Detect, Yes, No };

/// How a CSV text is read; each choice left at Detect is found from the text.
struct TCsvOptions {
    /// The text's encoding.
    TCsvEncoding Encoding = TCsvEncoding::Detect;
    /// The character between fields; 0 finds it from the first line (the
    /// most frequent outside quotes of a comma, a semicolon, a tab and a
    /// '|').
    char Separator = 0;
    /// Whether the first line holds the titles. Found: it does unless its
    /// values over columns of numbers or dates are numbers or dates more
    /// often than not.
    TCsvChoice Titles = TCsvChoice::Detect;
    /// Whether a comma is the decimal point ("1,49"). Found: when the
    /// separator is not a comma and in the first thousand records some
    /// column holds integers and numbers written so, and none integers and
    /// numbers with a point.
    TCsvChoice DecimalComma = TCsvChoice::Detect;
    /// Columns read as text whatever their values, each by its title or
    /// its number from 1.
    std::vector<std::string> TextColumns;
};

/// What a read found: the choices it made, and its notes.
struct TCsvReport {
    /// The encoding the text was read in.
    TCsvEncoding Encoding = TCsvEncoding::Utf8;
    /// The separator the fields were split at.
    char Separator = ',';
    /// Whether the first line was taken as the titles.
    bool Titles = true;
    /// Whether a comma was read as the decimal point.
    bool DecimalComma = false;
    /// Records with more fields than the titles, whose fields past them
    /// went into columns of their own ("Column 7").
    std::size_t LongRecords = 0;
    /// How many such columns there are.
    std::size_t ExtraColumns = 0;
    /// The report in a sentence, for a status bar: "UTF-8, separated by
    /// commas, titles in the first line".
    std::string Description() const;
};

/// \brief Fills \a DataSet from the CSV text \a Text and opens it.
///
/// The text is RFC 4180: fields may be quoted, with separators, doubled
/// quotes and line breaks inside; spaces belong to the field; blank lines
/// are skipped. Without titles the fields are named "Column 1" on; a
/// missing or repeated title gets the column's number, and so do the
/// columns of a record with more fields than the titles. A UTF-8 text
/// may begin with a byte-order mark.
///
/// A column's type comes from all its values: integers that fit 32 bits
/// give ftInteger, those that fit 64 bits ftLargeint, plain decimals
/// ("-12.30", a '.' for the point, or a ',' with a decimal comma) ftFMTBcd
/// at the most digits after the point of any (when the widest needs at
/// most 18 digits), other numbers ("1E5", or decimals of more digits)
/// ftFloat, ISO 8601 dates with or without a time ftDateTime, anything
/// else ftWideString. A number with a zero before its first digit but one
/// ("0012345678905", "-01", not "0" or "0.5") makes its column text, as an
/// id or a postcode is. An empty field is Null; a line with fewer fields
/// than the columns has Null for the rest. In a column of numbers or dates
/// the texts "NA", "N/A", "NULL" and a quoted empty field are Null too; in
/// a column of text they are text.
///
/// Where a value's text as SaveCsv writes it would differ from the file's
/// ("57744.40" of the number 57744.4, "1E5", "NA" of a Null, "1,5" with a
/// decimal comma), the dataset keeps the file's text as the value's source
/// text (Vcl::TDataSet::SourceText): it is shown, copied and written back
/// in place of the value's own. Only those values keep one.
///
/// Large texts are read in pieces on the machine's cores: a first pass
/// finds the pieces' bounds at line ends outside quotes, a second finds
/// the columns' types, a third writes each piece's records, which join in
/// order.
///
/// Throws ECsvError, naming the line and column, for a quote out of place
/// or never closed, bytes that are not UTF-8 when the encoding is given as
/// UTF-8, or a text of more than 1,073,741,823 characters. The whole text
/// is read and checked before \a DataSet changes, so it is then left as it
/// was. \a Progress hears of the work; when it cancels (ECancelled), \a
/// DataSet is as it was too.
TCsvReport ReadCsv(Vcl::TClientDataSet& DataSet, std::string_view Text, const TCsvOptions& Options = {},
                   const TProgress& Progress = {});
/// ReadCsv with the separator given (0: found) and the rest found.
TCsvReport ReadCsv(Vcl::TClientDataSet& DataSet, std::string_view Text, char Separator, const TProgress& Progress = {});

/// ReadCsv on the contents of the file at \a Path, mapped into memory and
/// read where it is; throws ECsvError also when the file cannot be read.
TCsvReport LoadCsv(Vcl::TClientDataSet& DataSet, const std::string& Path, const TCsvOptions& Options = {},
                   const TProgress& Progress = {});
TCsvReport LoadCsv(Vcl::TClientDataSet& DataSet, const std::string& Path, char Separator,
                   const TProgress& Progress = {});

/// Records of a CSV file read by TCsvStream, to be added to its dataset.
struct TCsvBatch {
    /// The records, in a builder of the dataset's fields; with Whole every
    /// record read so far, read again in new fields.
    std::unique_ptr<Vcl::TPacketBuilder> Records;
    /// The source texts of some of their values, numbered from the first.
    Vcl::TSourceTexts Texts;
    /// Whether the records are all those read, in the fields of Fields:
    /// a column's type changed, or a column came, with the records read last.
    bool Whole = false;
    /// The fields of a Whole batch; empty otherwise.
    std::vector<Vcl::TFieldDef> Fields;
    /// The display widths of the text fields of Fields, in characters; 0
    /// for the others.
    std::vector<int> Widths;
    /// How the file is read, of the records read with this batch.
    TCsvReport Report;
};

/// \brief A CSV file read a part at a time, its first records at once.
///
/// Start fills a dataset with the first records (the whole file when it
/// is small) as LoadCsv would fill it with them, their types found from
/// them alone; Next reads the next part, on any thread, into a batch that
/// Add then adds to the dataset, on the dataset's thread. The first Next
/// looks through the rest of the file first, on the cores, for the types,
/// the encoding and the first fault: when the rest needs other types than
/// the first records (a text in a column of numbers), another encoding (a
/// byte that is not UTF-8: Windows-1252) or more columns, it gives the
/// first records again in the fields that hold them all (a Whole batch),
/// so each value still reads and shows as the file holds it, and the
/// fields stay from then on. Texts are stored with a 4-byte length prefix.
class TCsvStream {
public:
    /// Maps the file at \a Path, to be read about \a PartBytes at a time
    /// past its first records; throws ECsvError when it cannot be read.
    TCsvStream(const std::string& Path, const TCsvOptions& Options = {}, std::size_t PartBytes = 1 << 24);
    ~TCsvStream();
    TCsvStream(const TCsvStream&) = delete;
    TCsvStream& operator=(const TCsvStream&) = delete;

    /// Fills \a DataSet with the first records and opens it; throws as
    /// LoadCsv for a fault in them.
    TCsvReport Start(Vcl::TClientDataSet& DataSet);
    /// \brief The next records, or nothing once every record is read.
    ///
    /// Throws ECsvError, naming the line and the column, for a fault in the
    /// file, once the records before it are handed; ECancelled when
    /// \a Progress cancels, and then the next call reads the same part again.
    std::optional<TCsvBatch> Next(const TProgress& Progress = {});
    /// Adds \a Batch to \a DataSet, which Start filled.
    static void Add(Vcl::TClientDataSet& DataSet, TCsvBatch Batch);

    /// The file's bytes (from any thread).
    std::size_t Size() const;
    /// The file's bytes read so far (from any thread).
    std::size_t BytesRead() const;
    /// The records read so far (from any thread).
    std::size_t Records() const;
    /// About how many records the file holds, from the bytes read so far
    /// (from any thread).
    std::size_t RecordsExpected() const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};

/// Whether the file at \a Path is an SQLite database, told by its first
/// bytes; anything else (a file that cannot be read too) is taken for text.
bool IsSqliteFile(const std::string& Path);

/// \brief Writes the records of \a DataSet to the file at \a Path as CSV.
///
/// With \a Only, just the records it holds, in the dataset's order. The
/// titles come first; a value with a source text (see ReadCsv) is written
/// as that text, and the others as ReadCsv reads them back (numbers with a
/// '.', dates in ISO 8601, text in UTF-8, quoted where it holds a comma, a
/// semicolon, a tab, a quote, a line break, spaces at its ends or a U+FEFF
/// at its start, or is empty; Null as nothing),
/// lines end in CRLF. The file is written under another name and renamed into place, so
/// a failure leaves any file there as it was. The cursor ends where it
/// was. Throws ECsvError when the file cannot be written, and the
/// dataset's errors as they come.
void SaveCsv(Vcl::TDataSet& DataSet, const std::string& Path, char Separator = ',',
             const Vcl::TBookmarkList* Only = nullptr);
/// SaveCsv of the storage's records at \a Records (TDataSet::StorageIndex),
/// in that order, telling \a Progress how far it got: for a client dataset
/// it may run on a thread of its own while the storage does not change, a
/// sort or a filter as they may. Progress is called on that thread;
/// cancelled, it throws ECancelled and leaves the file as it was.
void SaveCsv(Vcl::TDataSet& DataSet, const std::string& Path, char Separator, std::span<const int> Records,
             const TProgress& Progress);
/// SaveCsv of every record of \a DataSet in the order of its storage,
/// whatever a sort or a filter shows: a file read with ReadCsv saved again.
void SaveWholeCsv(Vcl::TDataSet& DataSet, const std::string& Path, char Separator = ',');

} // namespace Ticksheet
