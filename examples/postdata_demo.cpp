// Loads every sample file of a folder and prints what it holds: groups, signals and
// curves of curve files; entity tree, frames and contour ranges of animations.
//
//   postdata_demo <data folder>
//   postdata_demo --in-memory     (results built in memory instead)

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "postdata.h"

using namespace postdata;

namespace {

// ---------------------------------------------------------------- printing

void fnPrintRange(const char* pcLabel, const double* pdValues, unsigned int uiSize) {
  // A curve without samples prints a dash. The early return is needed because minmax_element on an
  // empty range answers the end pointer, which must not be read.
  if (!pdValues || uiSize == 0) {
    std::printf(" %s -", pcLabel);
    return;
  }
  const auto udRange = std::minmax_element(pdValues, pdValues + uiSize);
  std::printf(" %s [%g, %g]", pcLabel, *udRange.first, *udRange.second);
}

// Walks group, signal and curve in nested loops. The sizes are size_t but the getters take an int
// index, hence the casts.
void fnPrintPlotData(CDPlotData& rudPlot) {
  std::printf("plot result \"%s\": %zu group(s)", rudPlot.fnGetFilePath(),
              rudPlot.fnPlotGroupSize());
  // The time unit is printed only when the result has one; any unit other than milliseconds is
  // shown as "s".
  if (rudPlot.hasTimeUnit()) {
    std::printf(", time in %s", rudPlot.timeUnit() == vexil::CTime::Milliseconds ? "ms" : "s");
  }
  std::printf("\n");
  for (size_t g = 0; g < rudPlot.fnPlotGroupSize(); ++g) {
    CDPlotGroup* pudGroup = rudPlot.fnGetPlotGroup(static_cast<int>(g));
    std::printf("  group \"%s\": %zu signal(s)\n", pudGroup->fnGetGroupID(),
                pudGroup->fnPlotSignalSize());
    for (size_t s = 0; s < pudGroup->fnPlotSignalSize(); ++s) {
      CDPlotSignal* pudSignal = pudGroup->fnGetPlotSignal(static_cast<int>(s));
      std::printf("    signal \"%s\": %zu curve(s)\n", pudSignal->fnGetPlotSignalID(),
                  pudSignal->fnPlotCurveSize());
      for (size_t c = 0; c < pudSignal->fnPlotCurveSize(); ++c) {
        CDPlotCurve* pudCurve = pudSignal->fnGetPlotCurve(static_cast<int>(c));
        std::printf("      curve \"%s\": %u samples, unit \"%s\"%s", pudCurve->fnGetChannelName(),
                    pudCurve->fnGetSize(), pudCurve->fnGetUnits(),
                    pudCurve->fnGetIsValid() ? "" : " (invalid)");
        fnPrintRange("x", pudCurve->fnGetXData(), pudCurve->fnGetSize());
        fnPrintRange("y", pudCurve->fnGetYData(), pudCurve->fnGetSize());
        std::printf("\n");
      }
    }
  }
}

// Writes only the text and the line end. Callers print the indentation first, because its width
// depends on the depth in the entity tree.
void fnPrintContourRanges(const char* pcWhat, int iContour, const char* pcName, float fMin,
                          float fMax) {
  std::printf("%s contour %d \"%s\" over all frames: min %g max %g\n", pcWhat, iContour, pcName,
              fMin, fMax);
}

// Prints one entity, then its contour ranges, then calls itself for the children one level deeper,
// so the output follows the tree in depth-first order.
void fnPrintEntity(CADGeneric* pudEntity, int iDepth) {
  // "%*s" with an empty string pads to the given width: depth 1 gives 4 spaces, depth 2 gives 6.
  // The line is left open here, and each branch below has to end it.
  std::printf("%*s%s (type %u/%u, offset %u)", 2 * iDepth + 2, "", pudEntity->fnGetID(),
              pudEntity->fnGetDataType(), pudEntity->fnGetDataSubType(), pudEntity->fnGetOffset());
  if (auto* pudModel = dynamic_cast<CADFeModelColl*>(pudEntity)) {
    std::printf(" FE model, %d node(s), %d node contour frame(s)\n", pudModel->fnGetNoOfNodes(),
                pudModel->fnGetNoOfContourFrames());
    for (int c = 0; c < pudModel->fnGetNoOfNodeContourString(); ++c) {
      float fMin = 0.0f, fMax = 0.0f;
      pudModel->fnGetMinMaxValues(false, c, -1, -1, fMin, fMax);
      // Two spaces deeper than the entity's own line: 6 at depth 1.
      std::printf("%*s", 2 * iDepth + 4, "");
      fnPrintContourRanges("node", c, pudModel->fnGetNodeContourString(c), fMin, fMax);
    }
  } else if (auto* pudPart = dynamic_cast<CADFePartColl*>(pudEntity)) {
    std::printf(" FE part \"%s\", %u element(s) of %u node(s)\n", pudPart->fnGetElemType(),
                pudPart->fnGetNrOfElements(0), pudPart->fnGetNrOfTop());
    for (int c = 0; c < pudPart->fnGetNoOfElementContourString(); ++c) {
      float fMin = 0.0f, fMax = 0.0f;
      pudPart->fnGetMinMaxValues(false, c, -1, -1, fMin, fMax);
      std::printf("%*s", 2 * iDepth + 4, "");
      fnPrintContourRanges("element", c, pudPart->fnGetElementContourString(c), fMin, fMax);
    }
  } else {
    std::printf("\n");
  }
  // Tested apart from the chain above, so that an FE model or part that is also a collection still
  // gets its children printed.
  if (auto* pudCollection = dynamic_cast<CADEntityCollection*>(pudEntity)) {
    for (int i = 0; i < pudCollection->fnGetNoOfEntities(); ++i) {
      fnPrintEntity(pudCollection->fnGetEntityData(i), iDepth + 1);
    }
  }
}

void fnPrintAnimation(CDAnimationData& rudAnim) {
  // The announced and the stored count are printed side by side because they can differ: one is
  // set by fnSetNoOfFrames, the other follows the frames appended. The loop below uses the stored
  // count.
  std::printf("animation result \"%s\" (data type %d): %d frame(s) announced, %d stored, "
              "%u floats per frame\n",
              rudAnim.fnGetFilePath(), rudAnim.fnGetDataType(), rudAnim.fnGetNoOfFrames(),
              rudAnim.fnGetNoOfStoredFrames(), rudAnim.fnGetFrameSize());
  std::printf("  frame times:");
  for (int f = 0; f < rudAnim.fnGetNoOfStoredFrames(); ++f) {
    std::printf(" %s", rudAnim.fnGetTimeInfo(f).c_str());
  }
  std::printf("\n  entities:\n");
  for (int i = 0; i < rudAnim.fnGetNoOfEntities(); ++i) {
    fnPrintEntity(rudAnim.fnGetGenericEntity(i), 1);
  }
}

// Chooses the printer by the dynamic type. A null pointer is accepted: both casts then give null
// and "no result" is printed.
void fnPrintResult(CDGenericData* pudResult) {
  if (auto* pudAnim = dynamic_cast<CDAnimationData*>(pudResult)) {
    fnPrintAnimation(*pudAnim);
  } else if (auto* pudPlot = dynamic_cast<CDPlotData*>(pudResult)) {
    fnPrintPlotData(*pudPlot);
  } else {
    std::printf("no result\n");
  }
}

// ---------------------------------------------------------------- sample results

CDPlotCurve* fnSineLikeCurve(const char* pcName, const char* pcUnit, double dScale) {
  std::vector<double> vdX, vdY;
  // Makes a sawtooth of 101 samples: x runs from 0 to 0.1 in steps of 0.001, and y climbs from -12
  // to 12 times dScale, dropping back every 25 samples. With dScale 9.81 the printed y range is
  // [-117.72, 117.72].
  for (int i = 0; i <= 100; ++i) {
    vdX.push_back(i * 0.001);
    vdY.push_back(dScale * (i % 25 - 12));
  }
  auto* pudCurve = new CDPlotCurve();
  pudCurve->fnSetXYData(vdX.data(), vdY.data(), static_cast<unsigned int>(vdX.size()));
  pudCurve->fnSetChannelName(pcName);
  pudCurve->fnSetUnits(pcUnit);
  return pudCurve;
}

// Builds two groups of two signals, with two acceleration curves and one displacement curve in
// each group, six curves in all. The caller deletes only the returned plot.
CDPlotData* fnMakePlot() {
  auto* pudPlot = new CDPlotData("demo.csv");
  pudPlot->setTimeUnit(vexil::CTime::Seconds);
  const char* apcGroups[] = {"Head", "Chest"};
  for (const char* pcGroup : apcGroups) {
    auto* pudGroup = new CDPlotGroup();
    pudGroup->fnSetGroupID(pcGroup);
    auto* pudAcc = new CDPlotSignal();
    pudAcc->fnSetPlotSignalID("Acceleration");
    pudAcc->fnAddPlotCurve(fnSineLikeCurve("X", "m/s^2", 9.81));
    pudAcc->fnAddPlotCurve(fnSineLikeCurve("Y", "m/s^2", 4.0));
    pudGroup->fnAddPlotSignal(pudAcc);
    auto* pudDisp = new CDPlotSignal();
    pudDisp->fnSetPlotSignalID("Displacement");
    pudDisp->fnAddPlotCurve(fnSineLikeCurve("Z", "mm", 0.5));
    pudGroup->fnAddPlotSignal(pudDisp);
    // Runs after both signals are in the group, so that one pass writes the group and signal names
    // into all three curves.
    for (size_t s = 0; s < pudGroup->fnPlotSignalSize(); ++s) {
      CDPlotSignal* pudSignal = pudGroup->fnGetPlotSignal(static_cast<int>(s));
      for (size_t c = 0; c < pudSignal->fnPlotCurveSize(); ++c) {
        pudSignal->fnGetPlotCurve(static_cast<int>(c))->fnSetGroupName(pcGroup);
        pudSignal->fnGetPlotCurve(static_cast<int>(c))
            ->fnSetSignalName(pudSignal->fnGetPlotSignalID());
      }
    }
    pudPlot->fnAddPlotGroup(pudGroup);
  }
  return pudPlot;
}

// Builds the tree first, then fixes the offsets, then appends frames. That order matters, because
// the frame buffer takes its size from the finished tree.
CDAnimationData* fnMakeAnimation() {
  auto* pudAnim = new CDAnimationData("demo.kn3");
  // Every entity below is constructed with these two references, so they have to come from the
  // animation the entities are added to.
  CFrame& rudCur = pudAnim->fnGetCurrentFrame();
  CFrame& rudRef = pudAnim->fnGetReferenceFrame();
  auto* pudSystem =
      new CADSystemColl(nullptr, "Entities", ENTITY_SYSTEM, SUBTYPE_SYSTEM, rudCur, rudRef);
  pudAnim->fnAddGenericEntity(pudSystem);
  pudSystem->fnAddEntityData(new CADEntityData(pudSystem, "Body_1", 1, 1, rudCur, rudRef));
  pudSystem->fnAddEntityData(new CADEntityData(pudSystem, "Joint_1", 7, 57, rudCur, rudRef));

  // One quadrilateral on four nodes, with a node contour.
  auto* pudModel = new CADFeModelColl(pudSystem, "FE_1", 10, 10, rudCur, rudRef);
  pudSystem->fnAddEntityData(pudModel);
  pudModel->fnSetNoOfNodes(4);
  for (unsigned int n = 0; n < 4; ++n) {
    // Node indices run from 0 to 3 and receive the ids 101 to 104.
    pudModel->fnSetNodeId(n, 101 + n);
  }
  // The contour name is registered on the model and on the animation; fnPrintEntity reads the
  // model's own list.
  pudModel->fnAddNodeContourString("DISPLACEMENT");
  pudAnim->fnAddNodeContourString("DISPLACEMENT");
  auto* pudPart = new CADFePartColl(pudModel, "Part_1", 11, 11, rudCur, rudRef);
  pudModel->fnAddEntityData(pudPart);
  pudPart->fnSetNrOfElements(1);
  pudPart->fnSetNrOfTop(4);
  pudPart->fnSetElementType(FE_ELEM_QUAD4);
  char acType[] = "SHELL4";
  pudPart->fnSetElemType(acType);
  pudPart->fnSetElementId(0, 1);
  // The entries count the four nodes from one; they are neither the ids 101 to 104 nor the indices
  // 0 to 3 used with fnSetNodeId.
  unsigned int auiNodes[] = {1, 2, 3, 4};
  pudPart->fnSetTopology(0, auiNodes);
  // Matches the two passes of the frame loop below, so the announced and the stored count should
  // agree when printed.
  pudAnim->fnSetNoOfFrames(2);

  // What the host and a loader do for each frame.
  pudAnim->fnUpdateOffset();
  // The size is read only after fnUpdateOffset, with the whole tree in place.
  std::vector<float> vfFrame(pudAnim->fnGetFrameSize(), 0.0f);
  for (int f = 0; f < 2; ++f) {
    for (size_t i = 0; i < vfFrame.size(); ++i) {
      // Each float differs by frame and position: float 3 of frame 1 is 1.3.
      vfFrame[i] = static_cast<float>(f) + 0.1f * static_cast<float>(i);
    }
    char acTime[32];
    // Frame 1 gives the text "0.005000".
    std::snprintf(acTime, sizeof acTime, "%f", f * 0.005);
    pudAnim->fnAddTimeInfo(acTime, f);
    pudAnim->fnAddFrameData(vfFrame.data());
    const float fStep = static_cast<float>(f);
    // One value per node. Frame 0 is all zero and frame 1 holds 0, 1.5, 2 and -0.5, so the range
    // over both frames is -0.5 to 2.
    float afContour[] = {0.0f, 1.5f * fStep, 2.0f * fStep, -0.5f * fStep};
    pudModel->fnAddNodeContourFrameData(afContour);
  }
  pudAnim->fnLoadFrame(0);
  return pudAnim;
}

// ---------------------------------------------------------------- loading files

bool fnIsDigits(const std::string& strText) {
  // all_of is true for an empty text, so without the first test files with no extension would be
  // skipped as channel files. The unsigned char parameter keeps negative char values out of
  // isdigit, where they are undefined.
  return !strText.empty() && std::all_of(strText.begin(), strText.end(),
                                         [](unsigned char c) { return std::isdigit(c); });
}

std::string fnLower(std::string strText) {
  for (char& c : strText) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return strText;
}

// Appends every frame of a loaded animation, selects the last one and prints it.
void fnShowFrames(postdatareader::CFLFileLoader& rudLoader, CDAnimationData* pudAnim) {
  // Called before the first frame is appended, as in fnMakeAnimation.
  pudAnim->fnUpdateOffset();
  // The call in the condition does the work. A result of zero or below ends the loop, and the
  // frames appended until then are still shown.
  while (rudLoader.fnLoadNextFrame() > 0) {
  }
  pudAnim->fnLoadFrame(pudAnim->fnGetNoOfStoredFrames() - 1, 0);
  fnPrintAnimation(*pudAnim);
  // This function takes over the animation, so callers must not use or delete it afterwards.
  delete pudAnim;
}

// Loads an animation (a kn3 file, or a contour companion together with its kn3 file),
// appends every frame and selects the last one.
void fnShowKn3(const std::filesystem::path& udPath) {
  postdatareader::CFLKn3Loader udLoader;
  CDGenericData* pudResult = udLoader.fnLoadModel(udPath.string().c_str());
  auto* pudAnim = dynamic_cast<CDAnimationData*>(pudResult);
  if (!pudAnim) {
    std::printf("%s: not loaded, error %d\n", udPath.string().c_str(), udLoader.fnGetErrorNum());
    // The result may be null or of another kind; deleting null does nothing, and another kind is
    // released here.
    delete pudResult;
    return;
  }
  fnShowFrames(udLoader, pudAnim);
}

// Prints a plot result, with the master-slave links of energy data, and deletes it.
void fnShowPlot(CDGenericData* pudResult) {
  fnPrintResult(pudResult);
  if (auto* pudEnergy = dynamic_cast<CDEnergyData*>(pudResult)) {
    std::printf("  master-slave links: %zu\n", pudEnergy->linkCount());
    for (const CDEnergyLink& rudLink : pudEnergy->links()) {
      // Prints one line per slave, so a link without slaves is counted above but adds no line.
      for (const CDEnergyPair* pudSlave : rudLink.vpudSlaves) {
        std::printf("    %s/%s -> %s/%s\n", rudLink.pudMaster->pudGroup->fnGetGroupID(),
                    rudLink.pudMaster->pudSignal->fnGetPlotSignalID(),
                    pudSlave->pudGroup->fnGetGroupID(), pudSlave->pudSignal->fnGetPlotSignalID());
      }
    }
  }
  // Comes last because pudEnergy and its links point into this object.
  delete pudResult;
}

void fnShowCurves(const std::filesystem::path& udPath) {
  postdatareader::CFLThLoader udLoader;
  CDGenericData* pudResult = udLoader.fnLoadModel(udPath.string().c_str());
  // On failure there is nothing to delete; on success fnShowPlot takes over the result.
  if (!pudResult) {
    std::printf("%s: not loaded, error %d %s %s\n", udPath.string().c_str(),
                udLoader.fnGetErrorNum(), udLoader.readerName().c_str(),
                udLoader.errorMessage().c_str());
    return;
  }
  fnShowPlot(pudResult);
}

// HDF5 result files: an animation with its frames, or time histories.
void fnShowHdf5(const std::filesystem::path& udPath) {
  postdatareader::CFLHdf5Loader udLoader;
  CDGenericData* pudResult = udLoader.fnLoadModel(udPath.string().c_str());
  // The kind of result is known only after loading. Animations also need the loader, which is
  // still asked for the remaining frames.
  if (auto* pudAnim = dynamic_cast<CDAnimationData*>(pudResult)) {
    fnShowFrames(udLoader, pudAnim);
  } else if (pudResult) {
    fnShowPlot(pudResult);
  } else {
    std::printf("%s: not loaded, error %d\n", udPath.string().c_str(), udLoader.fnGetErrorNum());
  }
}

// Every file of the folder, in name order. Channel files of a channel list (numeric
// extensions such as .001) are read through their main file.
int fnShowFolder(const std::filesystem::path& udFolder) {
  // With an error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, and is reported below.
  std::error_code ec;
  std::vector<std::filesystem::path> vudFiles;
  for (const auto& udEntry : std::filesystem::recursive_directory_iterator(udFolder, ec)) {
    if (udEntry.is_regular_file()) {
      vudFiles.push_back(udEntry.path());
    }
  }
  if (ec || vudFiles.empty()) {
    std::printf("no sample files in \"%s\"\n", udFolder.string().c_str());
    return 1;
  }
  // Directory iteration has no defined order; sorting keeps the output the same between runs.
  std::sort(vudFiles.begin(), vudFiles.end());
  for (const auto& udPath : vudFiles) {
    std::string strExt = udPath.extension().string();
    // extension() includes the dot, so ".KN3" becomes "kn3". The empty case is kept apart because
    // substr(1) on an empty string throws.
    strExt = fnLower(strExt.empty() ? strExt : strExt.substr(1));
    if (fnIsDigits(strExt) || strExt == "md") {
      continue;
    }
    std::printf("==== %s\n", udPath.string().c_str());
    if (strExt == "kn3" || strExt == "kn3_drlx" || strExt == "fai" || strExt == "cntani") {
      fnShowKn3(udPath);
    } else if (strExt == "h5") {
      fnShowHdf5(udPath);
    } else {
      // Any remaining extension, or none, is tried as a curve file; one that does not load prints
      // its error and the loop goes on.
      fnShowCurves(udPath);
    }
    std::printf("\n");
  }
  // Zero means that files were found, not that each one loaded.
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // Without arguments the in-memory results are shown too; any other first argument is taken as
  // the folder.
  if (argc > 1 && std::string(argv[1]) != "--in-memory") {
    return fnShowFolder(argv[1]);
  }
  CDGenericData* pudPlot = fnMakePlot();
  fnPrintResult(pudPlot);
  delete pudPlot;
  std::printf("\n");
  CDGenericData* pudAnim = fnMakeAnimation();
  fnPrintResult(pudAnim);
  delete pudAnim;
  return 0;
}
