#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace postdatareader {
namespace kn3 {

// A contour companion holds one block per kn3 frame, each opened by the frame's time. A
// block with values missing or extra shifts every later block; the first time that no
// longer matches its kn3 frame shows it. Both files print the same float, so only
// rounding of the printed digits is allowed for.
inline bool companionTimeMatches(float kn3Time, float companionTime) {
  const double a = kn3Time, b = companionTime;
  return std::fabs(a - b) <= 1e-5 * std::fmax(std::fabs(a), std::fabs(b)) + 1e-9;
}

constexpr const char* kCompanionMessageStart = "Contour file ";

// The message left when contour reading stops at a frame whose times differ. It is the
// only message the kn3 loader leaves; the next load removes it, so that a failed load
// still ends with the empty message other loaders rely on.
inline std::string companionTimeMismatchText(const std::string& companionPath, int frame,
                                             float kn3Time, float companionTime) {
  char text[160];
  std::snprintf(text, sizeof text, ": frame %d has time %g, the kn3 frame %g; contours end here.",
                frame, static_cast<double>(companionTime), static_cast<double>(kn3Time));
  return kCompanionMessageStart + companionPath + text;
}

inline bool isCompanionTimeMismatchText(const std::string& message) {
  return message.rfind(kCompanionMessageStart, 0) == 0;
}

} // namespace kn3
} // namespace postdatareader
