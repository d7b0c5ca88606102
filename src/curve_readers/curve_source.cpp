/*
 * Turns a table of channels or a list of curves into a plot group of the result model.
 * ChannelToCurveWrapper renumbers the channels so that the time channel drops out and serves as x
 * axis of the others. PlotDataCreator then walks the curves, sorts them into signals and gives
 * each its arrays, taken straight from a source that offers them and copied from values()
 * otherwise. New model objects are held by a unique_ptr until they are handed over.
 */
#include "curve_readers/curve_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "io/huge_pages.h"
#include "io/value_arrays.h"

namespace postdatareader {

namespace detail {

void adviseHugePages(const void* data, size_t bytes) { postdata::io::adviseHugePages(data, bytes); }

// values is not touched when n is 0, so the data() of an empty vector, which may be null, can be
// passed.
postdata::DoubleArraySmartPtrType copyValues(const double* values, size_t n) {
  if (n == 0) {
    return postdata::DoubleArraySmartPtrType(); // an empty curve holds no array
  }
  postdata::DoubleArraySmartPtrType array(postdata::io::newValueArray(n));
  std::memcpy(array.get(), values, n * sizeof(double));
  return array;
}

} // namespace detail

ChannelToCurveWrapper::ChannelToCurveWrapper(ChannelWrapper& channels)
    : m_rudChannels(channels), m_pudArrays(dynamic_cast<detail::ChannelArraySource*>(&channels)),
      m_uiTimeChannel(channels.timeChannel()) {}

unsigned ChannelToCurveWrapper::count() const {
  const unsigned n = m_rudChannels.count();
  // Without the test an empty source would wrap round to the largest unsigned count.
  return n == 0 ? 0 : n - 1;
}

unsigned ChannelToCurveWrapper::channelOf(bool yAxis, unsigned curve) const {
  if (!yAxis) {
    return m_uiTimeChannel;
  }
  // Curves from the time channel on move up by one: with time channel 2 of 5, curves 0 to 3 are
  // channels 0, 1, 3 and 4.
  return curve < m_uiTimeChannel ? curve : curve + 1;
}

std::string ChannelToCurveWrapper::channelName(bool yAxis, unsigned curve) const {
  return m_rudChannels.channelName(channelOf(yAxis, curve));
}

std::string ChannelToCurveWrapper::signalName(bool yAxis, unsigned curve) const {
  return m_rudChannels.signalName(channelOf(yAxis, curve));
}

std::string ChannelToCurveWrapper::unit(bool yAxis, unsigned curve) const {
  return m_rudChannels.unit(channelOf(yAxis, curve));
}

const std::vector<double>& ChannelToCurveWrapper::values(bool yAxis, unsigned curve) const {
  return m_rudChannels.values(channelOf(yAxis, curve));
}

// The length of the time channel stands for every curve; a value column may be shorter, so
// fillGroup() clips to both.
unsigned ChannelToCurveWrapper::sampleCount(unsigned) const {
  return static_cast<unsigned>(m_rudChannels.values(m_uiTimeChannel).size());
}

bool ChannelToCurveWrapper::curveArrays(unsigned curve, postdata::DoubleArraySmartPtrType& x,
                                        postdata::DoubleArraySmartPtrType& y, unsigned& n) {
  if (m_pudArrays == nullptr) {
    return false;
  }
  const unsigned channel = channelOf(true, curve);
  const size_t times = m_pudArrays->valueCount(m_uiTimeChannel);
  const unsigned samples = static_cast<unsigned>(times); // as sampleCount() gives it
  // The shorter column decides: 1000 times and 990 values give 990 samples.
  n = static_cast<unsigned>(
      std::min<size_t>(samples, std::min(times, m_pudArrays->valueCount(channel))));
  y = m_pudArrays->valueArray(channel, n);
  x = m_pudArrays->valueArray(m_uiTimeChannel, n);
  return true;
}

PlotDataCreator::PlotDataCreator(CurveWrapper& source, const char* fileName, const char* groupId)
    : m_rudSource(source), m_strFileName(fileName ? fileName : ""),
      m_strGroupId(groupId ? groupId : "") {}

void PlotDataCreator::create(postdata::CDPlotData*& target) {
  std::unique_ptr<postdata::CDPlotData> data(
      target ? target : new postdata::CDPlotData(m_strFileName.c_str()));
  // The unique_ptr owns the result by now; clearing target keeps the caller from holding a pointer
  // that an exception would leave dangling.
  target = nullptr;

  if (m_rudSource.count() == 0) {
    throw PlotDataCreatorException("No curve data found.");
  }

  // Curve 0 speaks for the whole result, which is why an empty source is turned away first. Other
  // units leave the time unit as it was.
  const std::string timeUnit = m_rudSource.unit(false, 0);
  if (timeUnit == "s" || timeUnit == "sec") {
    data->setTimeUnit(vexil::CTime::Seconds);
  } else if (timeUnit == "ms") {
    data->setTimeUnit(vexil::CTime::Milliseconds);
  }

  auto group = std::make_unique<postdata::CDPlotGroup>();
  postdata::CDPlotGroup& groupRef = *group;
  data->fnAddPlotGroup(group.release());
  // Set before fillGroup(), which copies the ID into each curve.
  groupRef.fnSetGroupID(m_strGroupId.c_str());

  fillGroup(groupRef);
  target = data.release();
}

void PlotDataCreator::fillGroup(postdata::CDPlotGroup& group) {
  // Curves that carry a channel name are gathered per signal name.
  std::map<std::string, postdata::CDPlotSignal*> signals;
  auto* arrays = dynamic_cast<detail::CurveArraySource*>(&m_rudSource);
  const unsigned count = m_rudSource.count();
  for (unsigned i = 0; i < count; ++i) {
    const std::string signalName = m_rudSource.signalName(true, i);
    std::string channelName = m_rudSource.channelName(true, i);

    postdata::CDPlotSignal* signal = nullptr;
    // A curve without a channel name gets a new signal even when its signal name is known: A with
    // x, A with y and a nameless A make two signals. If the nameless one comes first, later named
    // curves join it.
    if (channelName.empty()) {
      channelName = "-";
    } else {
      auto it = signals.find(signalName);
      if (it != signals.end()) {
        signal = it->second;
      }
    }
    if (signal == nullptr) {
      auto fresh = std::make_unique<postdata::CDPlotSignal>();
      fresh->fnSetPlotSignalID(signalName.c_str());
      signal = fresh.get();
      group.fnAddPlotSignal(fresh.release());
      signals.emplace(signalName, signal); // an earlier entry stays
    }

    auto curve = std::make_unique<postdata::CDPlotCurve>();
    postdata::DoubleArraySmartPtrType xArray;
    postdata::DoubleArraySmartPtrType yArray;
    unsigned n = 0;
    if (arrays == nullptr || !arrays->curveArrays(i, xArray, yArray, n)) {
      const unsigned samples = m_rudSource.sampleCount(i);
      const std::vector<double>& y = m_rudSource.values(true, i);
      const std::vector<double>& x = m_rudSource.values(false, i);
      // A source may hold fewer values than it announces; only what is there is read.
      n = static_cast<unsigned>(std::min<size_t>(samples, std::min(x.size(), y.size())));
      // Fresh copies for the curve, as the copying form of fnSetXYData makes them.
      xArray = detail::copyValues(x.data(), n);
      yArray = detail::copyValues(y.data(), n);
    }
    curve->fnSetXYData(xArray, yArray, n);
    curve->fnSetChannelName(channelName.c_str());
    curve->fnSetUnits(m_rudSource.unit(true, i).c_str());
    curve->fnSetSignalName(signal->fnGetPlotSignalID());
    curve->fnSetGroupName(group.fnGetGroupID());
    curve->setFilename(m_strFileName);
    // Added last, so that an exception while the curve is being filled still deletes it through
    // the unique_ptr.
    signal->fnAddPlotCurve(curve.release());
  }
}

} // namespace postdatareader
