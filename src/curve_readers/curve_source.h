#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "postdata_api.h"
#include "result_model/plot_data.h"

namespace postdatareader {

// A file seen as a list of curves, each with y values over its own x (time) axis.
// yAxis true asks for the curve itself, false for its x axis. Sources live on the
// caller's stack and are never deleted through this interface.
class POSTDATA_API CurveWrapper {
public:
  virtual unsigned count() const = 0;
  // Name of the curve within its signal; empty when the curve has none of its own.
  virtual std::string channelName(bool yAxis, unsigned curve) const = 0;
  // ID of the signal the curve belongs to.
  virtual std::string signalName(bool yAxis, unsigned curve) const = 0;
  virtual std::string unit(bool yAxis, unsigned curve) const = 0;
  // Owned by the source; the reference stays valid while the source lives.
  virtual const std::vector<double>& values(bool yAxis, unsigned curve) const = 0;
  virtual unsigned sampleCount(unsigned curve) const = 0;

protected:
  CurveWrapper() = default;
  CurveWrapper(const CurveWrapper&) = default;
  CurveWrapper& operator=(const CurveWrapper&) = default;
  ~CurveWrapper() = default;
};

// A file seen as a table of value columns of which one is the time axis.
class POSTDATA_API ChannelWrapper {
public:
  // Number of channels, the time channel included.
  virtual unsigned count() const = 0;
  virtual std::string channelName(unsigned channel) const = 0;
  virtual std::string signalName(unsigned channel) const = 0;
  virtual std::string unit(unsigned channel) const = 0;
  // Owned by the source; the reference stays valid while the source lives.
  virtual const std::vector<double>& values(unsigned channel) const = 0;
  virtual unsigned timeChannel() const = 0;

protected:
  ChannelWrapper() = default;
  ChannelWrapper(const ChannelWrapper&) = default;
  ChannelWrapper& operator=(const ChannelWrapper&) = default;
  ~ChannelWrapper() = default;
};

namespace detail {

// A curve source that can give each curve arrays of its own without copying them from
// the sequences values() returns. PlotDataCreator asks for them where a source has them.
class POSTDATA_API CurveArraySource {
public:
  // Sets x and y to arrays of the curve's first n values (curves may share one x array):
  // n as PlotDataCreator takes it from sampleCount() and values(). False when the source
  // cannot give them.
  virtual bool curveArrays(unsigned curve, postdata::DoubleArraySmartPtrType& x,
                           postdata::DoubleArraySmartPtrType& y, unsigned& n) = 0;

protected:
  CurveArraySource() = default;
  CurveArraySource(const CurveArraySource&) = default;
  CurveArraySource& operator=(const CurveArraySource&) = default;
  ~CurveArraySource() = default;
};

// The same for a channel source.
class POSTDATA_API ChannelArraySource {
public:
  // The size of values(channel), without making that sequence.
  virtual size_t valueCount(unsigned channel) const = 0;
  // An array of the first n values of the channel (null for none). Nothing writes into a
  // curve's values, so one array may serve several curves (a time channel serves all).
  virtual postdata::DoubleArraySmartPtrType valueArray(unsigned channel, size_t n) = 0;

protected:
  ChannelArraySource() = default;
  ChannelArraySource(const ChannelArraySource&) = default;
  ChannelArraySource& operator=(const ChannelArraySource&) = default;
  ~ChannelArraySource() = default;
};

} // namespace detail

// Every channel except the time channel becomes one curve over the time channel.
class POSTDATA_API ChannelToCurveWrapper : public CurveWrapper, public detail::CurveArraySource {
public:
  // Asks the source for its time channel once, here.
  explicit ChannelToCurveWrapper(ChannelWrapper& channels);

  unsigned count() const override;
  std::string channelName(bool yAxis, unsigned curve) const override;
  std::string signalName(bool yAxis, unsigned curve) const override;
  std::string unit(bool yAxis, unsigned curve) const override;
  const std::vector<double>& values(bool yAxis, unsigned curve) const override;
  unsigned sampleCount(unsigned curve) const override;
  bool curveArrays(unsigned curve, postdata::DoubleArraySmartPtrType& x,
                   postdata::DoubleArraySmartPtrType& y, unsigned& n) override;

private:
  unsigned channelOf(bool yAxis, unsigned curve) const;

  ChannelWrapper& m_rudChannels;
  detail::ChannelArraySource* m_pudArrays; // the channel source's arrays, if it has them
  unsigned m_uiTimeChannel;
};

class POSTDATA_API PlotDataCreatorException : public std::exception {
public:
  explicit PlotDataCreatorException(std::string message) : m_strMessage(std::move(message)) {}
  ~PlotDataCreatorException() override = default;
  const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
  std::string m_strMessage;
};

// Turns a curve source into one plot group. Made on the stack, used once.
class POSTDATA_API PlotDataCreator {
public:
  PlotDataCreator(CurveWrapper& source, const char* fileName, const char* groupId);

  // Adds the group to target, making a new plot result when target is null. On any
  // exception the plot result (also one passed in) is deleted and target is null.
  void create(postdata::CDPlotData*& target);

private:
  void fillGroup(postdata::CDPlotGroup& group);

  CurveWrapper& m_rudSource;
  std::string m_strFileName;
  std::string m_strGroupId;
};

// The source's one plot group in a new plot result on path, the group named desc; throws
// what the builder throws.
inline std::unique_ptr<postdata::CDPlotData>
buildPlot(CurveWrapper& source, const std::string& path, const std::string& desc) {
  PlotDataCreator creator(source, path.c_str(), desc.c_str());
  postdata::CDPlotData* plot = nullptr;
  creator.create(plot);
  return std::unique_ptr<postdata::CDPlotData>(plot);
}

namespace detail {

// Forwards to postdata::io::adviseHugePages (io/huge_pages.h), which new code calls.
POSTDATA_API void adviseHugePages(const void* data, size_t bytes);

// A new array of n values copied from values, for the shared-array form of
// CDPlotCurve::fnSetXYData.
POSTDATA_API postdata::DoubleArraySmartPtrType copyValues(const double* values, size_t n);

} // namespace detail

} // namespace postdatareader
