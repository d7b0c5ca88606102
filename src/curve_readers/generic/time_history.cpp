#include "curve_readers/generic/time_history.h"

#include "curve_readers/content_mismatch.h"
#include "curve_readers/generic/th_data_section.h"
#include "io/file_loader_error.h"

namespace postdatareader {
namespace generic {

std::unique_ptr<postdata::CDPlotData>
readTimeHistory(postdata::io::TextScanner& file, const std::string& desc, const std::string& path) {
  file.rewind();
  auto plot = std::make_unique<postdata::CDPlotData>(path.c_str());
  plot->setTimeUnit(vexil::CTime::Milliseconds);
  auto* group = new postdata::CDPlotGroup;
  plot->fnAddPlotGroup(group);
  group->fnSetGroupID(desc.c_str());

  detail::ThTable table;
  if (!detail::readThTable(file, table, true))
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  detail::addTableCurves(*group, table, path, true);
  return plot;
}

bool readNumber(postdata::io::TextScanner& file, double& value) {
  // The data loops keep one reader for the whole section; a single read hands back
  // whatever the reader took beyond the number.
  detail::DataSectionReader reader(file);
  const detail::DataSectionReader::Result result = reader.next(value, true);
  const bool eof = reader.eof();
  file.seek(reader.offset());
  if (eof)
    file.get(); // leaves the end-of-file state the read ran into
  return result != detail::DataSectionReader::NotANumber;
}

} // namespace generic
} // namespace postdatareader
