#pragma once

#include <exception>
#include <string>
#include <utility>

#include "postdata_api.h"

namespace postdatareader {

// Error numbers shared by all loaders.
constexpr int FL_ERR_NONE = 0;
constexpr int FL_ERR_CANNOT_LOAD = 1105;        // no loader produced a result / cannot open
constexpr int FL_ERR_WRONG_FORMAT = 1107;       // content does not match the format
constexpr int FL_ERR_CNTANI_WITHOUT_KN3 = 1108; // contact contour file without its kn3 file
constexpr int FL_ERR_FAI_WITHOUT_KN3 = 1109;    // FE contour file without its kn3 file
constexpr int FL_ERR_CAD_CONVERSION = 1113;     // converted CAD geometry cannot be loaded

// The exception the curve readers throw, with the message a failed load reports. It lives
// below the readers and the loaders alike: readers throw it without knowing a loader, and
// the curve loader turns it into its reader name and message; it never leaves fnLoadModel.
class POSTDATA_API FileLoaderError : public std::exception {
public:
  explicit FileLoaderError(std::string message) : m_strMessage(std::move(message)) {}
  ~FileLoaderError() override = default;
  const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
  std::string m_strMessage;
};

} // namespace postdatareader
