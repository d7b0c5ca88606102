// Energy and contact output: the generic time-history layout whose signal lines name the
// master and slave objects of each contact. The curves are regrouped per object, and
// master-slave links are recorded in the energy data.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "curve_readers/energy/copy_budget.h"
#include "curve_readers/generic/th_data_section.h"
#include "loaders/curves/th_loader.h"
#include "io/text_util.h"
#include "result_model/energy_data.h"

namespace postdatareader {

namespace {

using postdata::CDEnergyData;
using postdata::CDPlotCurve;
using postdata::CDPlotGroup;
using postdata::CDPlotSignal;

enum class Direction { None, To, From };

struct SlaveEntry {
  std::string strMaster;
  std::string strSlave;
  size_t uiLine = 0;
  Direction eDirection = Direction::None;
};

// Names in order of first appearance; membership ignores case.
class NameList {
public:
  void appendOnce(const std::string& strName) {
    if (m_udKeys.insert(postdata::io::toLower(strName)).second)
      m_vstrNames.push_back(strName);
  }
  bool has(const std::string& strName) const {
    return m_udKeys.count(postdata::io::toLower(strName)) > 0;
  }
  const std::vector<std::string>& names() const { return m_vstrNames; }

private:
  std::vector<std::string> m_vstrNames;
  std::unordered_set<std::string> m_udKeys;
};

// Names collected from the signal lines.
struct NameLists {
  NameList udAll;
  NameList udMasters;
  NameList udPairSlaves; // slave objects of pair lines (energy group files)
  std::vector<SlaveEntry> vudSlaves;
};

bool contains(const std::string& strLine, const std::string& strPart) {
  return strLine.find(strPart) != std::string::npos;
}

bool isPairLine(const std::string& strLine) {
  return contains(strLine, "master") && contains(strLine, "slave") && contains(strLine, "from") &&
         contains(strLine, "to");
}

// Object name of a signal line: its bracketed unit text if usable, else "-".
std::string objectName(const std::string& strLine) {
  return CFLThLoader::unitAndName(strLine, std::string()).first;
}

// The bracket text after the first occurrence of a keyword, brackets included.
std::string bracketAfter(const std::string& strLine, const char* pcKeyword) {
  // Signal lines are read with a 1024-byte buffer, so they are never longer than this.
  const std::string strBuffer = strLine.substr(0, 1023);
  const size_t uiKeyword = strBuffer.find(pcKeyword);
  if (uiKeyword == std::string::npos)
    return "-";
  const size_t uiOpen = strBuffer.find_first_of("[(", uiKeyword);
  if (uiOpen == std::string::npos)
    return "-";
  const size_t uiClose = strBuffer.find_first_of(")]", uiOpen);
  return uiClose == std::string::npos ? strBuffer.substr(uiOpen)
                                      : strBuffer.substr(uiOpen, uiClose - uiOpen + 1);
}

Direction pairDirection(const std::string& strLine) {
  const size_t f = strLine.find("from");
  const size_t m = strLine.find("master");
  const size_t t = strLine.find("to");
  const size_t s = strLine.find("slave");
  if ((f < m && m < t && t < s) || (t < s && s < f && f < m))
    return Direction::To;
  if ((f < s && s < t && t < m) || (t < m && m < f && f < s))
    return Direction::From;
  return Direction::None;
}

std::string groupID(const char* pcRole, const std::string& strName) {
  return std::string(pcRole) + "_" + strName + ":";
}

std::string connectingName(const std::string& strMaster, const std::string& strSlave) {
  return strMaster + "_TO_" + strSlave + ":";
}

CDPlotSignal* newSignal(const std::string& strID) {
  auto* pudSignal = new CDPlotSignal;
  pudSignal->fnSetPlotSignalID(strID.c_str());
  return pudSignal;
}

// Copies every curve of a temporary signal into a signal of a group. The copies share the
// value arrays, as deep copies of curves do: a line placed in several groups is stored once.
void copyCurves(CDPlotSignal& rudFrom, CDPlotSignal& rudTo, CDPlotGroup& rudGroup,
                const std::string& strPath) {
  const std::string strChannel = rudFrom.fnGetPlotSignalID();
  const std::string strSignal = rudTo.fnGetPlotSignalID();
  const std::string strGroup = rudGroup.fnGetGroupID();
  // What a copy holds: the curve and its own names; the samples are shared.
  CopyBudget::charge(rudFrom.fnPlotCurveSize() *
                     (sizeof(CDPlotCurve) + 64 + strChannel.size() + strSignal.size() +
                      strGroup.size() + strPath.size()));
  for (size_t ui = 0; ui < rudFrom.fnPlotCurveSize(); ++ui) {
    CDPlotCurve* pudSource = rudFrom.fnGetPlotCurve(static_cast<int>(ui));
    auto pudCurve = std::make_unique<CDPlotCurve>();
    pudCurve->fnSetXYData(pudSource->fnGetXDataPtr(), pudSource->fnGetYDataPtr(),
                          pudSource->fnGetSize());
    pudCurve->fnSetChannelName(strChannel.c_str());
    pudCurve->fnSetSignalName(strSignal.c_str());
    pudCurve->fnSetUnits(pudSource->fnGetUnits());
    pudCurve->fnSetGroupName(strGroup.c_str());
    pudCurve->setFilename(strPath);
    rudTo.fnAddPlotCurve(pudCurve.release());
  }
}

// Connecting signals of every slave group, with their links (both file kinds). Returns
// the number of links made.
int addConnections(CDEnergyData& rudEnergy, CDPlotGroup& rudTemp, const NameLists& rudNames,
                   bool bByDirection, const std::string& strPath) {
  // Lookups by name ignoring case, so that large files stay linear.
  std::unordered_map<std::string, std::vector<const SlaveEntry*>> udEntriesBySlave;
  for (const SlaveEntry& udEntry : rudNames.vudSlaves)
    udEntriesBySlave[postdata::io::toLower(udEntry.strSlave)].push_back(&udEntry);
  std::unordered_map<std::string, std::vector<CDPlotGroup*>> udGroupsByID;
  for (size_t ui = 0; ui < rudEnergy.fnPlotGroupSize(); ++ui) {
    CDPlotGroup* pudGroup = rudEnergy.fnGetPlotGroup(static_cast<int>(ui));
    udGroupsByID[postdata::io::toLower(pudGroup->fnGetGroupID())].push_back(pudGroup);
  }

  int iLinks = 0;
  const std::vector<std::string>& vstrAll = rudNames.udAll.names();
  for (size_t uiName = 0; uiName < vstrAll.size(); ++uiName) {
    const std::string& strName = vstrAll[uiName];
    const auto itEntries = udEntriesBySlave.find(postdata::io::toLower(strName));
    if (itEntries == udEntriesBySlave.end())
      continue;
    CDPlotGroup* pudGroup = rudEnergy.fnGetPlotGroup(static_cast<int>(uiName));
    // The last signal of the group with a given ID counts.
    std::unordered_map<std::string, CDPlotSignal*> udSignals;
    for (size_t ui = 0; ui < pudGroup->fnPlotSignalSize(); ++ui) {
      CDPlotSignal* pudSignal = pudGroup->fnGetPlotSignal(static_cast<int>(ui));
      udSignals[postdata::io::toLower(pudSignal->fnGetPlotSignalID())] = pudSignal;
    }
    for (const SlaveEntry* pudEntry : itEntries->second) {
      const std::string strConnecting =
          (!bByDirection || pudEntry->eDirection != Direction::None)
              ? connectingName(pudEntry->strMaster, pudEntry->strSlave)
              : std::string();
      CDPlotSignal*& rpudConnecting = udSignals[postdata::io::toLower(strConnecting)];
      if (!rpudConnecting) {
        rpudConnecting = newSignal(strConnecting);
        pudGroup->fnAddPlotSignal(rpudConnecting);
        const auto itMasters =
            udGroupsByID.find(postdata::io::toLower(groupID("Master", pudEntry->strMaster)));
        if (itMasters != udGroupsByID.end()) {
          for (CDPlotGroup* pudMaster : itMasters->second) {
            auto pudMasterPair = std::make_unique<postdata::CDEnergyPair>();
            pudMasterPair->pudGroup = pudMaster;
            pudMasterPair->pudSignal = pudMaster->fnGetPlotSignal(0);
            auto pudSlavePair = std::make_unique<postdata::CDEnergyPair>();
            pudSlavePair->pudGroup = pudGroup;
            pudSlavePair->pudSignal = rpudConnecting;
            rudEnergy.addLink(pudMasterPair.release(), pudSlavePair.release());
            ++iLinks;
          }
        }
      }
      CDPlotSignal* pudTemp = rudTemp.fnGetPlotSignal(static_cast<int>(pudEntry->uiLine));
      if (!pudTemp)
        continue;
      const std::string strLine = pudTemp->fnGetPlotSignalID();
      if (contains(strLine, strName) && contains(strLine, "slave"))
        copyCurves(*pudTemp, *rpudConnecting, *pudGroup, strPath);
    }
  }
  return iLinks;
}

// For every name, the indexes of the lines that contain it (case-sensitive), found in one
// pass over the lines with an Aho-Corasick automaton, so that many names and many lines
// cost no more than their text. False when the pairs exceed uiBudget.
bool linesContaining(const std::vector<std::string>& vstrNames,
                     const std::vector<std::string>& vstrLines, size_t uiBudget,
                     std::vector<std::vector<size_t>>& rvvLines) {
  struct Node {
    std::vector<std::pair<unsigned char, int>> vChildren;
    int iFail = 0;
    int iDict = -1; // nearest node on the failure chain that ends a name
    int iName = -1;
    size_t uiStamp = SIZE_MAX;
  };
  std::vector<Node> vNodes(1);
  auto child = [&vNodes](int iNode, unsigned char c) {
    for (const auto& udChild : vNodes[size_t(iNode)].vChildren)
      if (udChild.first == c)
        return udChild.second;
    return -1;
  };
  for (size_t uiName = 0; uiName < vstrNames.size(); ++uiName) {
    int iNode = 0;
    for (unsigned char c : vstrNames[uiName]) {
      int iNext = child(iNode, c);
      if (iNext < 0) {
        iNext = static_cast<int>(vNodes.size());
        vNodes[size_t(iNode)].vChildren.emplace_back(c, iNext);
        vNodes.emplace_back();
      }
      iNode = iNext;
    }
    vNodes[size_t(iNode)].iName = static_cast<int>(uiName);
  }
  std::vector<int> viQueue;
  for (const auto& udChild : vNodes[0].vChildren)
    viQueue.push_back(udChild.second);
  for (size_t uiHead = 0; uiHead < viQueue.size(); ++uiHead) {
    const int iNode = viQueue[uiHead];
    for (const auto& udChild : vNodes[size_t(iNode)].vChildren) {
      int iFail = vNodes[size_t(iNode)].iFail;
      while (iFail != 0 && child(iFail, udChild.first) < 0)
        iFail = vNodes[size_t(iFail)].iFail;
      const int iTarget = child(iFail, udChild.first);
      Node& rudNext = vNodes[size_t(udChild.second)];
      rudNext.iFail = (iTarget >= 0 && iTarget != udChild.second) ? iTarget : 0;
      const Node& rudFail = vNodes[size_t(rudNext.iFail)];
      rudNext.iDict = rudFail.iName >= 0 ? rudNext.iFail : rudFail.iDict;
      viQueue.push_back(udChild.second);
    }
  }

  rvvLines.assign(vstrNames.size(), std::vector<size_t>());
  size_t uiPairs = 0;
  for (size_t uiLine = 0; uiLine < vstrLines.size(); ++uiLine) {
    int iState = 0;
    for (unsigned char c : vstrLines[uiLine]) {
      int iNext = child(iState, c);
      while (iNext < 0 && iState != 0) {
        iState = vNodes[size_t(iState)].iFail;
        iNext = child(iState, c);
      }
      iState = iNext < 0 ? 0 : iNext;
      // Each name is reported once per line; a stamped node has its chain stamped too.
      int iHit = vNodes[size_t(iState)].iName >= 0 ? iState : vNodes[size_t(iState)].iDict;
      while (iHit >= 0 && vNodes[size_t(iHit)].uiStamp != uiLine) {
        Node& rudHit = vNodes[size_t(iHit)];
        rudHit.uiStamp = uiLine;
        rvvLines[size_t(rudHit.iName)].push_back(uiLine);
        if (++uiPairs > uiBudget)
          return false;
        iHit = rudHit.iDict;
      }
    }
  }
  return true;
}

NameLists energyOutputNames(const std::vector<std::string>& vstrLines) {
  NameLists udNames;
  std::string strMaster;
  for (size_t uiLine = 0; uiLine < vstrLines.size(); ++uiLine) {
    const std::string& strLine = vstrLines[uiLine];
    const std::string strName = objectName(strLine);
    udNames.udAll.appendOnce(strName);
    if (contains(strLine, "master")) {
      strMaster = strName;
      udNames.udMasters.appendOnce(strName);
    }
    if (contains(strLine, "slave"))
      udNames.vudSlaves.push_back({strMaster, strName, uiLine, Direction::None});
  }
  return udNames;
}

int buildEnergyOutputGroups(CDEnergyData& rudEnergy, CDPlotGroup& rudTemp,
                            const NameLists& rudNames,
                            const std::vector<std::vector<size_t>>& rvvLinesOf,
                            const std::string& strPath) {
  int iMasters = 0;
  const std::vector<std::string>& vstrAll = rudNames.udAll.names();
  for (size_t uiName = 0; uiName < vstrAll.size(); ++uiName) {
    const std::string& strName = vstrAll[uiName];
    auto* pudGroup = new CDPlotGroup;
    rudEnergy.fnAddPlotGroup(pudGroup);
    if (!rudNames.udMasters.has(strName)) {
      pudGroup->fnSetGroupID(groupID("Slave", strName).c_str());
      continue;
    }
    pudGroup->fnSetGroupID(groupID("Master", strName).c_str());
    std::unique_ptr<CDPlotSignal> pudSignal(newSignal("Master_" + std::to_string(++iMasters)));
    for (size_t uiLine : rvvLinesOf[uiName]) {
      CDPlotSignal* pudTemp = rudTemp.fnGetPlotSignal(static_cast<int>(uiLine));
      if (contains(pudTemp->fnGetPlotSignalID(), "master"))
        copyCurves(*pudTemp, *pudSignal, *pudGroup, strPath);
    }
    pudGroup->fnAddPlotSignal(pudSignal.release());
  }
  return addConnections(rudEnergy, rudTemp, rudNames, false, strPath);
}

NameLists energyGroupNames(const std::vector<std::string>& vstrLines) {
  NameLists udNames;
  for (size_t uiLine = 0; uiLine < vstrLines.size(); ++uiLine) {
    const std::string& strLine = vstrLines[uiLine];
    if (isPairLine(strLine)) {
      const std::string strMaster = bracketAfter(strLine, "master");
      const std::string strSlave = bracketAfter(strLine, "slave");
      udNames.udAll.appendOnce(strMaster);
      udNames.udMasters.appendOnce(strMaster);
      udNames.udAll.appendOnce(strSlave);
      udNames.udPairSlaves.appendOnce(strSlave);
      udNames.vudSlaves.push_back({strMaster, strSlave, uiLine, pairDirection(strLine)});
      continue;
    }
    const std::string strName = objectName(strLine);
    if (!strName.empty())
      udNames.udAll.appendOnce(strName);
  }
  return udNames;
}

int buildEnergyGroupFileGroups(CDEnergyData& rudEnergy, CDPlotGroup& rudTemp,
                               const NameLists& rudNames,
                               const std::vector<std::vector<size_t>>& rvvLinesOf,
                               const std::string& strPath) {
  std::vector<bool> vbPairLine(rudTemp.fnPlotSignalSize(), false);
  for (const SlaveEntry& udEntry : rudNames.vudSlaves)
    if (udEntry.uiLine < vbPairLine.size())
      vbPairLine[udEntry.uiLine] = true;

  int iMasters = 0;
  int iSlaves = 0;
  const std::vector<std::string>& vstrAll = rudNames.udAll.names();
  for (size_t uiName = 0; uiName < vstrAll.size(); ++uiName) {
    const std::string& strName = vstrAll[uiName];
    auto* pudGroup = new CDPlotGroup;
    rudEnergy.fnAddPlotGroup(pudGroup);
    const bool bMaster = rudNames.udMasters.has(strName);
    const bool bIndependent = !bMaster && !rudNames.udPairSlaves.has(strName);
    std::unique_ptr<CDPlotSignal> pudSignal;
    if (bMaster) {
      pudGroup->fnSetGroupID(groupID("Master", strName).c_str());
      pudSignal.reset(newSignal("Master_" + std::to_string(++iMasters)));
    } else if (bIndependent) {
      pudGroup->fnSetGroupID(groupID("Independent", strName).c_str());
      pudSignal.reset(newSignal("IndSignal"));
    } else {
      pudGroup->fnSetGroupID(groupID("Slave", strName).c_str());
    }
    for (size_t uiLine : rvvLinesOf[uiName]) {
      if (!bIndependent && vbPairLine[uiLine])
        continue;
      CDPlotSignal* pudTemp = rudTemp.fnGetPlotSignal(static_cast<int>(uiLine));
      if (!pudSignal) // the slave signal is made only for a group that gets curves
        pudSignal.reset(newSignal("Slave_" + std::to_string(++iSlaves)));
      copyCurves(*pudTemp, *pudSignal, *pudGroup, strPath);
    }
    if (pudSignal)
      pudGroup->fnAddPlotSignal(pudSignal.release());
  }
  return addConnections(rudEnergy, rudTemp, rudNames, true, strPath);
}

} // namespace

void CFLThLoader::readEnergyOutput(const std::string& desc, const std::string& path) {
  readEnergyFile(desc, path, false);
}

void CFLThLoader::readEnergyGroupFile(const std::string& desc, const std::string& path) {
  readEnergyFile(desc, path, true);
}

void CFLThLoader::readEnergyFile(const std::string& desc, const std::string& path,
                                 bool bGroupFile) {
  postdata::CDPlotData* pudTempPlot = plotData();
  if (!pudTempPlot || !m_pudFile) {
    fnSetErrorNum(FL_ERR_WRONG_FORMAT);
    discardResult();
    return;
  }
  postdata::io::TextScanner& file = *m_pudFile;
  file.rewind();
  pudTempPlot->setTimeUnit(bGroupFile ? vexil::CTime::Milliseconds : vexil::CTime::Seconds);
  auto* pudTemp = new CDPlotGroup;
  pudTempPlot->fnAddPlotGroup(pudTemp);
  pudTemp->fnSetGroupID(desc.c_str());

  detail::ThTable udTable;
  if (!detail::readThTable(file, udTable, false)) {
    fnSetErrorNum(FL_ERR_WRONG_FORMAT);
    discardResult();
    return;
  }
  auto pudEnergy = std::make_unique<CDEnergyData>(path.c_str());
  if (bGroupFile)
    pudEnergy->setTimeUnit(vexil::CTime::Milliseconds);
  const NameLists udNames =
      bGroupFile ? energyGroupNames(udTable.vstrSignals) : energyOutputNames(udTable.vstrSignals);
  detail::addTableCurves(*pudTemp, udTable, path, false);
  udTable = detail::ThTable(); // the curves hold the values now

  // A line goes into every group whose name it contains. A file whose lines name objects
  // far more often than a handful of times each is no energy output; refusing it keeps the
  // regrouping within a fixed multiple of the curves read.
  std::vector<std::string> vstrLines;
  vstrLines.reserve(pudTemp->fnPlotSignalSize());
  for (size_t ui = 0; ui < pudTemp->fnPlotSignalSize(); ++ui)
    vstrLines.push_back(pudTemp->fnGetPlotSignal(static_cast<int>(ui))->fnGetPlotSignalID());
  std::vector<std::vector<size_t>> vvLinesOf;
  const size_t uiBudget = 16 * vstrLines.size() + 65536;
  if (!linesContaining(udNames.udAll.names(), vstrLines, uiBudget, vvLinesOf)) {
    fnSetErrorNum(FL_ERR_WRONG_FORMAT);
    discardResult();
    return;
  }
  vstrLines.clear();

  const CopyBudget udBudget(CopyBudget::forFile(file.size()));
  const int iLinks =
      bGroupFile ? buildEnergyGroupFileGroups(*pudEnergy, *pudTemp, udNames, vvLinesOf, path)
                 : buildEnergyOutputGroups(*pudEnergy, *pudTemp, udNames, vvLinesOf, path);
  discardResult();
  if (iLinks > 0) {
    m_pudDataFile = pudEnergy.release();
    return;
  }
  pudEnergy.reset();
  m_pudDataFile = new postdata::CDPlotData(path.c_str());
  readTimeHistory(desc);
}

} // namespace postdatareader
