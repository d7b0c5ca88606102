/*
 * Picks the time channel by testing channel names against two patterns in turn.
 */
#include "curve_readers/diadem/diadem_wrapper.h"

#include "curve_readers/diadem/patterns.h"

namespace postdatareader {

unsigned DiademWrapper::timeChannel() const {
  const unsigned n = count();
  // Patterns form the outer loop, so Time at index 5 wins over a code at index 0.
  for (bool (*matches)(const std::string&) : {diadem::isTimeName, diadem::isTimeCode})
    for (unsigned i = 0; i < n; ++i)
      if (matches(m_rudFile.channelName(i)))
        return i;
  throw PlotDataCreatorException("No time channel found. At least one channel header should "
                                 "have field 200 with the value 'Time'");
}

} // namespace postdatareader
