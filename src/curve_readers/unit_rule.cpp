#include "curve_readers/unit_rule.h"

#include <string_view>

#include "io/text_util.h"

namespace postdatareader {
namespace units {

std::pair<std::string, std::string> splitUnit(const std::string& text) {
  for (const char* pair : {"()", "[]"}) {
    const size_t open = text.rfind(pair[0]);
    const size_t close = text.rfind(pair[1]);
    if (open != std::string::npos && close != std::string::npos && open < close)
      return {text.substr(open + 1, close - open - 1),
              text.substr(0, open) + text.substr(close + 1)};
  }
  return {std::string(), text};
}

bool isUsableUnit(const std::string& unit) {
  const std::string_view trimmed = postdata::io::trimLeft(unit);
  return !trimmed.empty() && trimmed.front() != '/';
}

std::pair<std::string, std::string> unitAndName(const std::string& component,
                                                const std::string& signal) {
  std::pair<std::string, std::string> fromComponent = splitUnit(component);
  if (isUsableUnit(fromComponent.first))
    return fromComponent;
  std::pair<std::string, std::string> fromSignal = splitUnit(signal);
  if (isUsableUnit(fromSignal.first))
    return {fromSignal.first, component};
  return {"-", component};
}

} // namespace units
} // namespace postdatareader
