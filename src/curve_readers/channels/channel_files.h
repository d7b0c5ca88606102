#pragma once

#include <memory>
#include <string>

#include "io/text_scanner.h"
#include "result_model/plot_data.h"

// Readers of measurement channel files: channel lists with one text file per channel
// (ISO name lists, instrumentation lists), fixed-layout main files, ISO 4130 main files,
// single channel files and DAT headers of channel files. Each returns the curves it read
// or throws: ContentMismatch (1107: not this layout; 1105: the input is not open or a
// file it needs cannot be opened) or FileLoaderError with a text of its own.
namespace postdatareader {
namespace channels {

// First white-space-delimited word of the file's first line (at most 49 characters).
std::string firstWordOfFirstLine(postdata::io::TextScanner& file);

// A main file naming one channel file per line, in one group named desc; plain selects
// the instrumentation-list keys (unique names, validity). note receives what the list
// names but the result lacks (refused names, channel files that could not be read).
std::unique_ptr<postdata::CDPlotData> readChannelList(postdata::io::TextScanner& file,
                                                      const std::string& desc,
                                                      const std::string& path, bool plain,
                                                      std::string& note);
// A fixed-layout main file: one group per numbered channel file.
std::unique_ptr<postdata::CDPlotData>
readFixedLayout(postdata::io::TextScanner& file, const std::string& desc, const std::string& path);
// An ISO 4130 main file (opened from path) and all its numbered channel files.
std::unique_ptr<postdata::CDPlotData> readIso4130(const std::string& desc, const std::string& path);
// A single channel file in a group "CHN File"; the file given, or, when that is not
// open, the file at path.
std::unique_ptr<postdata::CDPlotData> readChannelFile(postdata::io::TextScanner& file,
                                                      const std::string& path);
std::unique_ptr<postdata::CDPlotData> readChannelFile(const std::string& path);
// True when a line of the file begins with "#BEGINGLOBALHEADER" (a DAT header of
// channel files).
bool hasGlobalHeader(postdata::io::TextScanner& file);
// A DAT header of channel files: one group per channel header.
std::unique_ptr<postdata::CDPlotData> readDatChannelFiles(postdata::io::TextScanner& file,
                                                          const std::string& desc,
                                                          const std::string& path);

} // namespace channels
} // namespace postdatareader
