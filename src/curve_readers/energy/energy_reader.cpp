// Energy and contact output: the generic time-history layout whose signal lines name the
// master and slave objects of each contact. The curves are regrouped per object, and
// master-slave links are recorded in the energy data.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "curve_readers/energy/energy_reader.h"

#include "curve_readers/content_mismatch.h"
#include "curve_readers/energy/copy_budget.h"
#include "curve_readers/generic/th_data_section.h"
#include "curve_readers/generic/time_history.h"
#include "curve_readers/unit_rule.h"
#include "io/text_util.h"
#include "result_model/energy_data.h"

namespace postdatareader {
namespace energy {

namespace {

using postdata::CDEnergyData;
using postdata::CDPlotCurve;
using postdata::CDPlotGroup;
using postdata::CDPlotSignal;

enum class Direction { None, To, From };

struct SlaveEntry {
  std::string master;
  std::string slave;
  size_t line = 0;
  Direction direction = Direction::None;
};

// Names in order of first appearance; membership ignores case.
class NameList {
public:
  void appendOnce(const std::string& name) {
    if (m_keys.insert(postdata::io::toLower(name)).second)
      m_names.push_back(name);
  }
  bool has(const std::string& name) const { return m_keys.count(postdata::io::toLower(name)) > 0; }
  const std::vector<std::string>& names() const { return m_names; }

private:
  std::vector<std::string> m_names;
  std::unordered_set<std::string> m_keys;
};

// Names collected from the signal lines.
struct NameLists {
  NameList all;
  NameList masters;
  NameList pairSlaves; // slave objects of pair lines (energy group files)
  std::vector<SlaveEntry> slaves;
};

bool contains(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

bool isPairLine(const std::string& line) {
  return contains(line, "master") && contains(line, "slave") && contains(line, "from") &&
         contains(line, "to");
}

// Object name of a signal line: its bracketed unit text if usable, else "-".
std::string objectName(const std::string& line) {
  return units::unitAndName(line, std::string()).first;
}

// The bracket text after the first occurrence of a keyword, brackets included.
std::string bracketAfter(const std::string& line, const char* keyword) {
  // Signal lines are read with a 1024-byte buffer, so they are never longer than this.
  const std::string buffer = line.substr(0, 1023);
  const size_t keywordAt = buffer.find(keyword);
  if (keywordAt == std::string::npos)
    return "-";
  const size_t open = buffer.find_first_of("[(", keywordAt);
  if (open == std::string::npos)
    return "-";
  const size_t close = buffer.find_first_of(")]", open);
  return close == std::string::npos ? buffer.substr(open) : buffer.substr(open, close - open + 1);
}

Direction pairDirection(const std::string& line) {
  const size_t f = line.find("from");
  const size_t m = line.find("master");
  const size_t t = line.find("to");
  const size_t s = line.find("slave");
  if ((f < m && m < t && t < s) || (t < s && s < f && f < m))
    return Direction::To;
  if ((f < s && s < t && t < m) || (t < m && m < f && f < s))
    return Direction::From;
  return Direction::None;
}

std::string groupID(const char* role, const std::string& name) {
  return std::string(role) + "_" + name + ":";
}

std::string connectingName(const std::string& master, const std::string& slave) {
  return master + "_TO_" + slave + ":";
}

CDPlotSignal* newSignal(const std::string& id) {
  auto* signal = new CDPlotSignal;
  signal->fnSetPlotSignalID(id.c_str());
  return signal;
}

// Copies every curve of a temporary signal into a signal of a group. The copies share the
// value arrays, as deep copies of curves do: a line placed in several groups is stored once.
void copyCurves(CDPlotSignal& from, CDPlotSignal& to, CDPlotGroup& group, const std::string& path) {
  const std::string channel = from.fnGetPlotSignalID();
  const std::string signalName = to.fnGetPlotSignalID();
  const std::string groupName = group.fnGetGroupID();
  // What a copy holds: the curve and its own names; the samples are shared.
  CopyBudget::charge(from.fnPlotCurveSize() * (sizeof(CDPlotCurve) + 64 + channel.size() +
                                               signalName.size() + groupName.size() + path.size()));
  for (size_t i = 0; i < from.fnPlotCurveSize(); ++i) {
    CDPlotCurve* source = from.fnGetPlotCurve(static_cast<int>(i));
    auto curve = std::make_unique<CDPlotCurve>();
    curve->fnSetXYData(source->fnGetXDataPtr(), source->fnGetYDataPtr(), source->fnGetSize());
    curve->fnSetChannelName(channel.c_str());
    curve->fnSetSignalName(signalName.c_str());
    curve->fnSetUnits(source->fnGetUnits());
    curve->fnSetGroupName(groupName.c_str());
    curve->setFilename(path);
    to.fnAddPlotCurve(curve.release());
  }
}

// Connecting signals of every slave group, with their links (both file kinds). Returns
// the number of links made.
int addConnections(CDEnergyData& energy, CDPlotGroup& temp, const NameLists& names,
                   bool byDirection, const std::string& path) {
  // Lookups by name ignoring case, so that large files stay linear.
  std::unordered_map<std::string, std::vector<const SlaveEntry*>> entriesBySlave;
  for (const SlaveEntry& entry : names.slaves)
    entriesBySlave[postdata::io::toLower(entry.slave)].push_back(&entry);
  std::unordered_map<std::string, std::vector<CDPlotGroup*>> groupsByID;
  for (size_t i = 0; i < energy.fnPlotGroupSize(); ++i) {
    CDPlotGroup* group = energy.fnGetPlotGroup(static_cast<int>(i));
    groupsByID[postdata::io::toLower(group->fnGetGroupID())].push_back(group);
  }

  int links = 0;
  const std::vector<std::string>& all = names.all.names();
  for (size_t index = 0; index < all.size(); ++index) {
    const std::string& name = all[index];
    const auto entries = entriesBySlave.find(postdata::io::toLower(name));
    if (entries == entriesBySlave.end())
      continue;
    CDPlotGroup* group = energy.fnGetPlotGroup(static_cast<int>(index));
    // The last signal of the group with a given ID counts.
    std::unordered_map<std::string, CDPlotSignal*> signals;
    for (size_t i = 0; i < group->fnPlotSignalSize(); ++i) {
      CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(i));
      signals[postdata::io::toLower(signal->fnGetPlotSignalID())] = signal;
    }
    for (const SlaveEntry* entry : entries->second) {
      const std::string connecting = (!byDirection || entry->direction != Direction::None)
                                         ? connectingName(entry->master, entry->slave)
                                         : std::string();
      CDPlotSignal*& connectingSignal = signals[postdata::io::toLower(connecting)];
      if (!connectingSignal) {
        connectingSignal = newSignal(connecting);
        group->fnAddPlotSignal(connectingSignal);
        const auto masterGroups =
            groupsByID.find(postdata::io::toLower(groupID("Master", entry->master)));
        if (masterGroups != groupsByID.end()) {
          for (CDPlotGroup* masterGroup : masterGroups->second) {
            auto masterPair = std::make_unique<postdata::CDEnergyPair>();
            masterPair->pudGroup = masterGroup;
            masterPair->pudSignal = masterGroup->fnGetPlotSignal(0);
            auto slavePair = std::make_unique<postdata::CDEnergyPair>();
            slavePair->pudGroup = group;
            slavePair->pudSignal = connectingSignal;
            energy.addLink(masterPair.release(), slavePair.release());
            ++links;
          }
        }
      }
      CDPlotSignal* tempSignal = temp.fnGetPlotSignal(static_cast<int>(entry->line));
      if (!tempSignal)
        continue;
      const std::string line = tempSignal->fnGetPlotSignalID();
      if (contains(line, name) && contains(line, "slave"))
        copyCurves(*tempSignal, *connectingSignal, *group, path);
    }
  }
  return links;
}

// For every name, the indexes of the lines that contain it (case-sensitive), found in one
// pass over the lines with an Aho-Corasick automaton, so that many names and many lines
// cost no more than their text. False when the pairs exceed budget.
bool linesContaining(const std::vector<std::string>& names, const std::vector<std::string>& lines,
                     size_t budget, std::vector<std::vector<size_t>>& linesOf) {
  struct Node {
    std::vector<std::pair<unsigned char, int>> children;
    int fail = 0;
    int dict = -1; // nearest node on the failure chain that ends a name
    int name = -1;
    size_t stamp = SIZE_MAX;
  };
  std::vector<Node> nodes(1);
  auto child = [&nodes](int node, unsigned char c) {
    for (const auto& edge : nodes[size_t(node)].children)
      if (edge.first == c)
        return edge.second;
    return -1;
  };
  for (size_t index = 0; index < names.size(); ++index) {
    int node = 0;
    for (unsigned char c : names[index]) {
      int next = child(node, c);
      if (next < 0) {
        next = static_cast<int>(nodes.size());
        nodes[size_t(node)].children.emplace_back(c, next);
        nodes.emplace_back();
      }
      node = next;
    }
    nodes[size_t(node)].name = static_cast<int>(index);
  }
  std::vector<int> queue;
  for (const auto& edge : nodes[0].children)
    queue.push_back(edge.second);
  for (size_t head = 0; head < queue.size(); ++head) {
    const int node = queue[head];
    for (const auto& edge : nodes[size_t(node)].children) {
      int fail = nodes[size_t(node)].fail;
      while (fail != 0 && child(fail, edge.first) < 0)
        fail = nodes[size_t(fail)].fail;
      const int target = child(fail, edge.first);
      Node& nextNode = nodes[size_t(edge.second)];
      nextNode.fail = (target >= 0 && target != edge.second) ? target : 0;
      const Node& failNode = nodes[size_t(nextNode.fail)];
      nextNode.dict = failNode.name >= 0 ? nextNode.fail : failNode.dict;
      queue.push_back(edge.second);
    }
  }

  linesOf.assign(names.size(), std::vector<size_t>());
  size_t pairs = 0;
  for (size_t line = 0; line < lines.size(); ++line) {
    int state = 0;
    for (unsigned char c : lines[line]) {
      int next = child(state, c);
      while (next < 0 && state != 0) {
        state = nodes[size_t(state)].fail;
        next = child(state, c);
      }
      state = next < 0 ? 0 : next;
      // Each name is reported once per line; a stamped node has its chain stamped too.
      int hit = nodes[size_t(state)].name >= 0 ? state : nodes[size_t(state)].dict;
      while (hit >= 0 && nodes[size_t(hit)].stamp != line) {
        Node& hitNode = nodes[size_t(hit)];
        hitNode.stamp = line;
        linesOf[size_t(hitNode.name)].push_back(line);
        if (++pairs > budget)
          return false;
        hit = hitNode.dict;
      }
    }
  }
  return true;
}

NameLists energyOutputNames(const std::vector<std::string>& lines) {
  NameLists names;
  std::string master;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    const std::string name = objectName(line);
    names.all.appendOnce(name);
    if (contains(line, "master")) {
      master = name;
      names.masters.appendOnce(name);
    }
    if (contains(line, "slave"))
      names.slaves.push_back({master, name, index, Direction::None});
  }
  return names;
}

int buildEnergyOutputGroups(CDEnergyData& energy, CDPlotGroup& temp, const NameLists& names,
                            const std::vector<std::vector<size_t>>& linesOf,
                            const std::string& path) {
  int masters = 0;
  const std::vector<std::string>& all = names.all.names();
  for (size_t index = 0; index < all.size(); ++index) {
    const std::string& name = all[index];
    auto* group = new CDPlotGroup;
    energy.fnAddPlotGroup(group);
    if (!names.masters.has(name)) {
      group->fnSetGroupID(groupID("Slave", name).c_str());
      continue;
    }
    group->fnSetGroupID(groupID("Master", name).c_str());
    std::unique_ptr<CDPlotSignal> signal(newSignal("Master_" + std::to_string(++masters)));
    for (size_t line : linesOf[index]) {
      CDPlotSignal* tempSignal = temp.fnGetPlotSignal(static_cast<int>(line));
      if (contains(tempSignal->fnGetPlotSignalID(), "master"))
        copyCurves(*tempSignal, *signal, *group, path);
    }
    group->fnAddPlotSignal(signal.release());
  }
  return addConnections(energy, temp, names, false, path);
}

NameLists energyGroupNames(const std::vector<std::string>& lines) {
  NameLists names;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (isPairLine(line)) {
      const std::string master = bracketAfter(line, "master");
      const std::string slave = bracketAfter(line, "slave");
      names.all.appendOnce(master);
      names.masters.appendOnce(master);
      names.all.appendOnce(slave);
      names.pairSlaves.appendOnce(slave);
      names.slaves.push_back({master, slave, index, pairDirection(line)});
      continue;
    }
    const std::string name = objectName(line);
    if (!name.empty())
      names.all.appendOnce(name);
  }
  return names;
}

int buildEnergyGroupFileGroups(CDEnergyData& energy, CDPlotGroup& temp, const NameLists& names,
                               const std::vector<std::vector<size_t>>& linesOf,
                               const std::string& path) {
  std::vector<bool> pairLine(temp.fnPlotSignalSize(), false);
  for (const SlaveEntry& entry : names.slaves)
    if (entry.line < pairLine.size())
      pairLine[entry.line] = true;

  int masters = 0;
  int slaves = 0;
  const std::vector<std::string>& all = names.all.names();
  for (size_t index = 0; index < all.size(); ++index) {
    const std::string& name = all[index];
    auto* group = new CDPlotGroup;
    energy.fnAddPlotGroup(group);
    const bool isMaster = names.masters.has(name);
    const bool independent = !isMaster && !names.pairSlaves.has(name);
    std::unique_ptr<CDPlotSignal> signal;
    if (isMaster) {
      group->fnSetGroupID(groupID("Master", name).c_str());
      signal.reset(newSignal("Master_" + std::to_string(++masters)));
    } else if (independent) {
      group->fnSetGroupID(groupID("Independent", name).c_str());
      signal.reset(newSignal("IndSignal"));
    } else {
      group->fnSetGroupID(groupID("Slave", name).c_str());
    }
    for (size_t line : linesOf[index]) {
      if (!independent && pairLine[line])
        continue;
      CDPlotSignal* tempSignal = temp.fnGetPlotSignal(static_cast<int>(line));
      if (!signal) // the slave signal is made only for a group that gets curves
        signal.reset(newSignal("Slave_" + std::to_string(++slaves)));
      copyCurves(*tempSignal, *signal, *group, path);
    }
    if (signal)
      group->fnAddPlotSignal(signal.release());
  }
  return addConnections(energy, temp, names, true, path);
}

} // namespace

bool isEnergyGroupFile(postdata::io::TextScanner& file) {
  file.rewind();
  const detail::ThHeader header = detail::readThHeader(file);
  bool found = false;
  if (header.signals != 0 || header.components != 0) {
    // A negative count reads no line; the loop ends at the end of the file at the latest.
    for (int i = 0; i < header.signals && !found && !file.atEnd(); ++i)
      found = isPairLine(detail::readNameLine(file));
  }
  file.rewind();
  return found;
}

std::unique_ptr<postdata::CDGenericData> readEnergyFile(postdata::io::TextScanner& file,
                                                        const std::string& desc,
                                                        const std::string& path, bool groupFile) {
  file.rewind();
  CDPlotGroup temp;
  temp.fnSetGroupID(desc.c_str());

  detail::ThTable table;
  if (!detail::readThTable(file, table, false))
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  auto energy = std::make_unique<CDEnergyData>(path.c_str());
  if (groupFile)
    energy->setTimeUnit(vexil::CTime::Milliseconds);
  const NameLists names =
      groupFile ? energyGroupNames(table.signals) : energyOutputNames(table.signals);
  detail::addTableCurves(temp, table, path, false);
  table = detail::ThTable(); // the curves hold the values now

  // A line goes into every group whose name it contains. A file whose lines name objects
  // far more often than a handful of times each is no energy output; refusing it keeps the
  // regrouping within a fixed multiple of the curves read.
  std::vector<std::string> lines;
  lines.reserve(temp.fnPlotSignalSize());
  for (size_t i = 0; i < temp.fnPlotSignalSize(); ++i)
    lines.push_back(temp.fnGetPlotSignal(static_cast<int>(i))->fnGetPlotSignalID());
  std::vector<std::vector<size_t>> linesOf;
  const size_t budget = 16 * lines.size() + 65536;
  if (!linesContaining(names.all.names(), lines, budget, linesOf))
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  lines.clear();

  const CopyBudget copies(CopyBudget::forFile(file.size()));
  const int links = groupFile ? buildEnergyGroupFileGroups(*energy, temp, names, linesOf, path)
                              : buildEnergyOutputGroups(*energy, temp, names, linesOf, path);
  if (links > 0)
    return energy;
  // Without a link the file is read as the generic layout it also is.
  energy.reset();
  temp.fnRemoveAllPlotSignal();
  return generic::readTimeHistory(file, desc, path);
}

} // namespace energy
} // namespace postdatareader
