#pragma once

#include <string>
#include <utility>

// The rule that takes a unit from the bracketed end of a name, shared by the generic,
// energy and CSV readers.
namespace postdatareader {
namespace units {

// (unit, name without the bracket part): the last "(...)" pair, else the last "[...]".
std::pair<std::string, std::string> splitUnit(const std::string& text);
// A unit is usable when, trimmed, it is not empty and does not begin with '/'.
bool isUsableUnit(const std::string& unit);
// (unit, channel name) of a curve from its component text, falling back to the unit of
// the signal text and finally to "-".
std::pair<std::string, std::string> unitAndName(const std::string& component,
                                                const std::string& signal);

} // namespace units
} // namespace postdatareader
