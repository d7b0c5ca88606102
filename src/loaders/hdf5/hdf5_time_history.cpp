#include "loaders/hdf5/hdf5_time_history.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "io/value_arrays.h"
#include "result_model/energy_data.h"
#include "result_model/plot_data.h"

namespace postdatareader {
namespace hdf5 {

using postdata::CDEnergyData;
using postdata::CDPlotCurve;
using postdata::CDPlotData;
using postdata::CDPlotGroup;
using postdata::CDPlotSignal;
using postdata::DoubleArraySmartPtrType;

namespace {

// Output kinds in the order they are read; each names its group and its plot group.
const char* const kOutputKinds[] = {
    "Angular accelerations",
    "Angular velocities",
    "Cardan restraint angles",
    "contact loads",
    "centre of gravity output file",
    "sensor and control file",
    "Distance between 2 points and its time derivative",
    "Duration injury",
    "FEM Energy output",
    "FEM Material Energy output",
    "Cross section forces",
    "FEM Airbag time-history output",
    "FEM Jet time-history output",
    "FEM element time-history output",
    "FEM node time-history output",
    "FEM strap time-history output",
    "Flexion-torsion restraint angles",
    "Belt and restraint forces",
    "Injury",
    "Joint accelerations",
    "Joint positions",
    "Joint velocities",
    "Linear accelerations",
    "Linear displacements",
    "Linear velocities",
    "Muscle data",
    "Retractor outlet",
    "Contact Penetration|Area",
    "Extra point-restraint output",
    "Joint constraint forces",
    "Joint constraint torques",
    "Relative displacements",
    "Relative elongation and elongation",
    "Integration time step",
    "Cardan restraint torques",
    "Flexion-torsion restraint torques",
    "Dynamic joint loads",
    "Tyre output data",
    "Six dof restraint data",
    "Energy output",
    "Group Energy output",
    "Gas flow output",
};

// Samples and components are taken as far as the file backs them.
constexpr size_t kMaxComponents = 1u << 20;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// All four words must occur, in lower case but in any order; directionOf looks at the order later.
// An id that lacks one counts as a single signal.
bool isPairId(const std::string& id) {
  return contains(id, "master") && contains(id, "slave") && contains(id, "from") &&
         contains(id, "to");
}

// From the first bracket after the keyword up to and including the next closing one.
std::string bracketAfter(const std::string& id, const char* keyword) {
  // The result keeps its brackets: "from master (a) to slave [b]" gives "(a)" for "master" and
  // "[b]" for "slave". Without the keyword or a bracket after it the result is "-".
  const size_t at = id.find(keyword);
  const size_t open = at == std::string::npos ? at : id.find_first_of("([", at);
  if (open == std::string::npos)
    return "-";
  // Either closing sign ends the part, whichever sign opened it; without one the rest of the id is
  // taken.
  const size_t close = id.find_first_of(")]", open);
  return id.substr(open, close == std::string::npos ? std::string::npos : close - open + 1);
}

enum class Direction { None, To, From };

// Compares the first position of each word. "from master (a) to slave (b)" and "to slave (b) from
// master (a)" give To; the same two with master and slave swapped give From. regroup only
// separates None from the other two.
Direction directionOf(const std::string& id) {
  const size_t f = id.find("from");
  const size_t m = id.find("master");
  const size_t t = id.find("to");
  const size_t s = id.find("slave");
  if ((f < m && m < t && t < s) || (t < s && s < f && f < m))
    return Direction::To;
  if ((f < s && s < t && t < m) || (t < m && m < f && f < s))
    return Direction::From;
  return Direction::None;
}

// uiSignal is the index of the signal in the kind's group, so that group must keep its signals
// unchanged while links are in use.
struct Link {
  std::string strMaster;
  std::string strSlave;
  size_t uiSignal;
  Direction eDirection;
};

// Keeps the order of first appearance, which in regroup becomes the order of the plot groups.
void appendOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
}

// Copies (shared arrays, names of the new place) of every curve of `from` into `to`.
void copyCurves(CDPlotSignal& from, CDPlotSignal& to, CDPlotGroup& group, const std::string& path) {
  // The ids of `to` and `group` are read here, so both must be set before the call. The copy's
  // channel name becomes the id of the source signal, which tells apart curves gathered from
  // several signals.
  for (size_t c = 0; c < from.fnPlotCurveSize(); ++c) {
    CDPlotCurve* source = from.fnGetPlotCurve(static_cast<int>(c));
    auto copy = std::make_unique<CDPlotCurve>();
    copy->fnSetXYData(source->fnGetXDataPtr(), source->fnGetYDataPtr(), source->fnGetSize());
    copy->fnSetChannelName(from.fnGetPlotSignalID());
    copy->fnSetSignalName(to.fnGetPlotSignalID());
    copy->fnSetUnits(source->fnGetUnits());
    copy->fnSetGroupName(group.fnGetGroupID());
    copy->setFilename(path);
    to.fnAddPlotCurve(copy.release());
  }
}

std::unique_ptr<CDPlotSignal> newSignal(const std::string& id) {
  auto signal = std::make_unique<CDPlotSignal>();
  signal->fnSetPlotSignalID(id.c_str());
  return signal;
}

// The new group goes to `data`, and the raw pointer lets the caller go on filling it.
CDPlotGroup* addGroup(CDPlotData& data, const std::string& id) {
  auto group = std::make_unique<CDPlotGroup>();
  group->fnSetGroupID(id.c_str());
  CDPlotGroup* raw = group.get();
  data.fnAddPlotGroup(group.release());
  return raw;
}

// Regroups the signals of one kind's group into energy data; the energy data when it
// recorded at least one link, else null.
std::unique_ptr<CDEnergyData> regroup(CDPlotGroup& kindGroup, const std::string& path) {
  const size_t signals = kindGroup.fnPlotSignalSize();
  std::vector<std::string> ids(signals);
  for (size_t j = 0; j < signals; ++j)
    ids[j] = kindGroup.fnGetPlotSignal(static_cast<int>(j))->fnGetPlotSignalID();

  // First pass, by example: "from master (a) to slave (b)", "E (a)", "E (b)" and "E (c)" give all
  // = (a), (b), (c), masters = (a) and one link. The groups become "Master_(a):", "Slave_(b):" and
  // "Independent_(c):".
  std::vector<std::string> all;
  std::vector<std::string> masters;
  std::vector<Link> links;
  std::vector<bool> linked(signals, false);
  for (size_t j = 0; j < signals; ++j) {
    if (isPairId(ids[j])) {
      const std::string master = bracketAfter(ids[j], "master");
      const std::string slave = bracketAfter(ids[j], "slave");
      appendOnce(all, master);
      appendOnce(masters, master);
      appendOnce(all, slave);
      links.push_back({master, slave, j, directionOf(ids[j])});
      linked[j] = true;
    } else {
      appendOnce(all, unitOf(ids[j]));
    }
  }
  // A kind without pair ids leaves here before anything is built, and the caller keeps its plain
  // group.
  if (links.empty())
    return nullptr;

  auto energy = std::make_unique<CDEnergyData>(path.c_str());
  auto isSlaveName = [&](const std::string& name) {
    return std::any_of(links.begin(), links.end(),
                       [&](const Link& link) { return link.strSlave == name; });
  };
  // groups[i] belongs to all[i]; the second pass relies on this.
  std::vector<CDPlotGroup*> groups;
  for (const std::string& name : all) {
    CDPlotGroup* group = addGroup(*energy, "");
    groups.push_back(group);
    // Master is tested first, so in a chain (a) to (b) to (c) the middle name gets a "Master_"
    // group. The second pass still treats it as a slave and adds "(a)_TO_(b):" to that same group.
    if (std::find(masters.begin(), masters.end(), name) != masters.end()) {
      group->fnSetGroupID(("Master_" + name + ":").c_str());
      std::unique_ptr<CDPlotSignal> signal = newSignal("Master");
      for (size_t j = 0; j < signals; ++j) {
        // The name includes its brackets, so "(1)" does not match an id with "(12)". Pair signals
        // are left out because their curves go to the connecting signals.
        if (contains(ids[j], name) && !linked[j])
          copyCurves(*kindGroup.fnGetPlotSignal(static_cast<int>(j)), *signal, *group, path);
      }
      // Added even when it holds no curves: the links below take signal 0 of the master group.
      group->fnAddPlotSignal(signal.release());
    } else if (!isSlaveName(name)) {
      group->fnSetGroupID(("Independent_" + name + ":").c_str());
      std::unique_ptr<CDPlotSignal> signal = newSignal("IndSignal");
      for (size_t j = 0; j < signals; ++j) {
        if (contains(ids[j], name))
          copyCurves(*kindGroup.fnGetPlotSignal(static_cast<int>(j)), *signal, *group, path);
      }
      group->fnAddPlotSignal(signal.release());
    } else {
      group->fnSetGroupID(("Slave_" + name + ":").c_str());
      // Created only when a curve source turns up, so a slave without signals of its own gets
      // nothing but connecting signals.
      std::unique_ptr<CDPlotSignal> signal;
      for (size_t j = 0; j < signals; ++j) {
        if (!contains(ids[j], name) || linked[j])
          continue;
        if (!signal)
          signal = newSignal("Slave");
        copyCurves(*kindGroup.fnGetPlotSignal(static_cast<int>(j)), *signal, *group, path);
      }
      if (signal)
        group->fnAddPlotSignal(signal.release());
    }
  }

  // Second pass, run once all groups are named, because a slave can stand before its master in
  // `all`.
  size_t recorded = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& name = all[i];
    if (!isSlaveName(name))
      continue;
    CDPlotGroup& group = *groups[i];
    for (const Link& link : links) {
      if (!equalsNoCase(link.strSlave, name))
        continue;
      const std::string connecting = link.eDirection == Direction::None
                                         ? std::string()
                                         : link.strMaster + "_TO_" + link.strSlave + ":";
      // Several pair signals between the same master and slave share one connecting signal: the
      // first creates it and records the link, the others only add their curves.
      CDPlotSignal* target = nullptr;
      for (size_t s = 0; s < group.fnPlotSignalSize(); ++s) {
        CDPlotSignal* signal = group.fnGetPlotSignal(static_cast<int>(s));
        if (equalsNoCase(signal->fnGetPlotSignalID(), connecting))
          target = signal;
      }
      if (target == nullptr) {
        target = newSignal(connecting).release();
        group.fnAddPlotSignal(target);
        const std::string masterId = "Master_" + link.strMaster + ":";
        for (CDPlotGroup* master : groups) {
          if (!equalsNoCase(master->fnGetGroupID(), masterId))
            continue;
          // The pairs hold plain pointers to groups and signals of this same energy data, so these
          // must stay in place as long as the links are used.
          auto masterPair = std::make_unique<postdata::CDEnergyPair>();
          masterPair->pudGroup = master;
          masterPair->pudSignal = master->fnGetPlotSignal(0);
          auto slavePair = std::make_unique<postdata::CDEnergyPair>();
          slavePair->pudGroup = &group;
          slavePair->pudSignal = target;
          energy->addLink(masterPair.release(), slavePair.release());
          ++recorded;
        }
      }
      CDPlotSignal& pair = *kindGroup.fnGetPlotSignal(static_cast<int>(link.uiSignal));
      if (contains(ids[link.uiSignal], name) && contains(ids[link.uiSignal], "slave"))
        copyCurves(pair, *target, group, path);
    }
  }
  // The kind's group was only copied from, so the caller can go on with it as it was.
  if (recorded == 0)
    return nullptr;
  return energy;
}

// Reads one kind group into a new plot group of `result`.
// `visited`: the groups and value datasets read so far; one reached again by a second
// link refuses the file, as it would give its curves once more per link.
void readKind(hid_t group, const char* description, CDPlotData& result, const std::string& path,
              VisitedObjects& visited) {
  result.setTimeUnit(vexil::CTime::Milliseconds);
  CDPlotGroup* plotGroup = addGroup(result, description);

  const unsigned long long members = memberCount(group);
  const unsigned long long signalCount = members > 2 ? members - 2 : 0;
  const int announced = readIntAttribute(group, "NR_COMP");
  const size_t components =
      announced > 0 ? std::min<size_t>(static_cast<size_t>(announced), kMaxComponents) : 0;
  const float factor = readTextAttribute(group, "X_TYPE") == "TIME" ? 1000.0f : 1.0f;

  // The abscissa, shared by every curve of the kind.
  size_t samples = 0;
  DoubleArraySmartPtrType x;
  Matrix xValues;
  if (xValues.open(group, "X_VALUES") && xValues.rows() >= 1) {
    const hsize_t count = xValues.backedColumns();
    std::vector<float> values(static_cast<size_t>(count));
    if (xValues.read(1, 0, count, H5T_NATIVE_FLOAT, values.data())) {
      samples = values.size();
      x = DoubleArraySmartPtrType(postdata::io::newValueArray(samples));
      for (size_t k = 0; k < samples; ++k)
        x[static_cast<long>(k)] = static_cast<double>(factor * values[k]);
    }
  }
  const std::vector<std::string> names = readNames(group, "COMP", components);

  // Signal groups; the search ends once as many numbers were missing as the group has
  // links, since no further SIGNAL_k can exist then.
  unsigned long long found = 0;
  unsigned long long missing = 0;
  std::vector<float> block;
  for (long long k = 0; found < signalCount && missing <= members; ++k) {
    Handle signalGroup = openGroup(group, numberedName("SIGNAL", k));
    if (!signalGroup) {
      ++missing;
      continue;
    }
    ++found;
    if (!visited.firstVisit(signalGroup.get()))
      refuseSecondLink(signalGroup.get());
    auto signal = newSignal(readTextAttribute(signalGroup.get(), "ID"));
    CDPlotSignal& rSignal = *signal;
    plotGroup->fnAddPlotSignal(signal.release());

    // A signal without values (or a kind without abscissa) has no curves; a value
    // block smaller than announced gives the curves it holds.
    Matrix yValues;
    if (samples == 0 || components == 0 || !yValues.open(signalGroup.get(), "Y_VALUES"))
      continue;
    if (!visited.firstVisit(yValues.id()))
      refuseSecondLink(yValues.id());
    const hsize_t rows = std::min<hsize_t>(yValues.rows(), components);
    const hsize_t columns = std::min<hsize_t>(yValues.backedColumns(), samples);
    if (rows == 0 || columns == 0)
      continue;
    block.resize(static_cast<size_t>(rows * columns));
    if (!yValues.read(rows, 0, columns, H5T_NATIVE_FLOAT, block.data()))
      continue;
    for (hsize_t c = 0; c < rows; ++c) {
      DoubleArraySmartPtrType y(postdata::io::newValueArray(static_cast<size_t>(columns)));
      const float* row = block.data() + c * columns;
      for (hsize_t k2 = 0; k2 < columns; ++k2)
        y[static_cast<long>(k2)] = static_cast<double>(row[k2]);
      auto curve = std::make_unique<CDPlotCurve>();
      curve->fnSetXYData(x, y, static_cast<unsigned int>(columns));
      if (c < names.size()) {
        curve->fnSetUnits(unitOf(names[c]).c_str());
        curve->fnSetChannelName(channelOf(names[c]).c_str());
        curve->fnSetSignalName(rSignal.fnGetPlotSignalID());
      }
      curve->fnSetGroupName(description);
      curve->setFilename(path);
      rSignal.fnAddPlotCurve(curve.release());
    }
  }
}

} // namespace

// Spans from the first opening to the last closing bracket, unlike bracketAfter: "F [N]" gives
// "(N)" and "a (b) c (d)" gives "(b) c (d)". regroup also uses the result as the name of a single
// signal.
std::string unitOf(const std::string& text) {
  const size_t open = text.find_first_of("([");
  if (open == std::string::npos)
    return "-";
  // A last closing bracket that stands before the opening one does not count, and the text is then
  // taken to its end.
  const size_t close = text.find_last_of(")]");
  std::string unit = text.substr(
      open, close == std::string::npos || close < open ? std::string::npos : close - open + 1);
  // Only the outermost square brackets turn round; further ones in between stay.
  const size_t firstSquare = unit.find('[');
  if (firstSquare != std::string::npos)
    unit[firstSquare] = '(';
  const size_t lastSquare = unit.rfind(']');
  if (lastSquare != std::string::npos)
    unit[lastSquare] = ')';
  return unit;
}

// Keeps the text outside brackets, spaces included: "Force (N)" gives "Force " with its trailing
// space. Depth is not counted, so the first closing bracket ends the skipping even inside nested
// ones.
std::string channelOf(const std::string& text) {
  if (text.empty())
    return "-";
  std::string channel;
  bool inPart = false;
  for (char c : text) {
    if (c == '(' || c == '[')
      inPart = true;
    else if (c == ')' || c == ']')
      inPart = false;
    else if (!inPart)
      channel += c;
  }
  return channel;
}

CDPlotData* readTimeHistory(hid_t file, const std::string& path) {
  std::unique_ptr<CDPlotData> result = std::make_unique<CDPlotData>(path.c_str());
  Handle model = openGroup(file, "MODEL_0");
  if (!model)
    return result.release();
  // "VERSION" and the run identifiers are not used by a plot result, so they are not
  // read: every attribute read of a damaged header is one more chance for the library
  // to fail on it.
  VisitedObjects visited;
  for (const char* description : kOutputKinds) {
    Handle group = openGroup(model.get(), description);
    if (!group)
      continue;
    if (!visited.firstVisit(group.get()))
      refuseSecondLink(group.get());
    readKind(group.get(), description, *result, path, visited);
    std::unique_ptr<CDEnergyData> energy =
        regroup(*result->fnGetPlotGroup(static_cast<int>(result->fnPlotGroupSize() - 1)), path);
    if (energy) {
      result->fnRemoveAllPlotGroup();
      result = std::move(energy);
    }
  }
  return result.release();
}

} // namespace hdf5
} // namespace postdatareader
