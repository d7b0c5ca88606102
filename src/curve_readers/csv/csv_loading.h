#pragma once

#include <istream>
#include <memory>
#include <string>

#include "curve_readers/csv/csv_reader.h"
#include "result_model/plot_data.h"
#include "result_model/smart_ptr.h"

// CSV files into plot results: the columns a CSV reader takes from a file, and the
// sniffed reading of delimited numeric text in no known dialect.
namespace postdatareader {
namespace csv {

// A reader for the stream's dialect: the lines before the first numeric line are skipped
// and the separator is the character after its first number. Leaves the stream rewound.
postdata::CSmartPtr<csv_reader::CSVValueReader> detectDialect(std::istream& in);

// The reader's columns of the file at path as one group named desc. Throws
// FileLoaderError when the file cannot be opened, csv_reader::ParseError with the line
// that does not read, and what the plot builder throws.
std::unique_ptr<postdata::CDPlotData> readColumns(const std::string& desc, const std::string& path,
                                                  csv_reader::CSVValueReader& reader);

// The columns of the file read in the dialect detectDialect finds (the words "nan" and
// "inf" read as values). A failure on a line is thrown as csv_reader::ParseError only
// where the text reads as delimited values; otherwise ContentMismatch.
std::unique_ptr<postdata::CDPlotData> readSniffed(const std::string& desc, const std::string& path);

} // namespace csv
} // namespace postdatareader
