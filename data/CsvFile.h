// CSV files: read into a dataset, and a dataset (or its ticked records)
// written out.
#pragma once

#include "BookmarkList.h"
#include "DBClient.h"
#include "Progress.h"

#include <string>
#include <string_view>

namespace Ticksheet {

/// A CSV file that cannot be read or written; the message names the line
/// and column of a fault in the file.
class ECsvError : public Vcl::EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    /// "ECsvError".
    const char* ClassName() const override { return "ECsvError"; }
};

/// \brief Fills \a DataSet from the CSV text \a Text and opens it.
///
/// The text is RFC 4180: fields may be quoted, with separators, doubled
/// quotes and line breaks inside; spaces belong to the field. The first
/// line holds the titles, which name the fields (a missing or repeated
/// title gets the column's number). \a Separator is a comma, a semicolon or
/// a tab; 0 finds it from the title line (the most frequent of the three
/// outside quotes). The text is UTF-8, with or without a byte-order mark.
///
/// A column's type comes from all its values: integers that fit 32 bits
/// give ftInteger, those that fit 64 bits ftLargeint, plain decimals
/// ("-12.30", a '.' for the point) ftFMTBcd at the most digits after the
/// point of any (when the widest needs at most 18 digits), other numbers
/// ("1E5", or decimals of more digits) ftFloat, ISO 8601 dates with or
/// without a time ftDateTime, anything else ftWideString. A number with a
/// zero before its first digit but one
/// ("0012345678905", "-01", not "0" or "0.5") makes its column text, as an
/// id or a postcode is. An empty field is Null; a line with fewer fields
/// than titles has Null for the rest. In a column of numbers or dates the
/// texts "NA", "N/A", "NULL" and a quoted empty field are Null too; in a
/// column of text they are text.
///
/// Where a value's text as SaveCsv writes it would differ from the file's
/// ("57744.40" of the number 57744.4, "1E5", "NA" of a Null), the dataset
/// keeps the file's text as the value's source text
/// (Vcl::TDataSet::SourceText): it is shown, copied and written back in
/// place of the value's own. Only those values keep one.
///
/// Throws ECsvError, naming the line and column, for a quote out of place
/// or never closed, a line with more fields than titles, bytes that are not
/// UTF-8 or a text of more than 1,073,741,823 characters. The whole text is read
/// and checked before \a DataSet changes, so it is then left as it was.
/// \a Progress hears of the work; when it cancels (ECancelled), \a DataSet
/// is as it was too.
void ReadCsv(Vcl::TClientDataSet& DataSet, std::string_view Text, char Separator = 0, const TProgress& Progress = {});

/// ReadCsv on the contents of the file at \a Path; throws ECsvError also
/// when the file cannot be read.
void LoadCsv(Vcl::TClientDataSet& DataSet, const std::string& Path, char Separator = 0, const TProgress& Progress = {});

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
/// SaveCsv of every record of \a DataSet in the order of its storage,
/// whatever a sort or a filter shows: a file read with ReadCsv saved again.
void SaveWholeCsv(Vcl::TDataSet& DataSet, const std::string& Path, char Separator = ',');

/// The separator ReadCsv finds in \a Text with none given.
char CsvSeparatorOf(std::string_view Text);

} // namespace Ticksheet
