#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "loaders/file_loader.h"
#include "postdata_api.h"

namespace postdata {
class CDAnimationData;
class CADEntityCollection;
namespace io {
class TextScanner;
}
} // namespace postdata

namespace postdatareader {

// Size of the fixed character buffers of the kn3 records.
constexpr int MAXIMUMWORD = 1024;

// Entity counts of a kn3 file.
struct POSTDATA_API TotalsKn3 {
  int iSystem = 0;
  int iBody = 0;
  int iJoint = 0;
  int iCylinder = 0;
  int iEllipsoid = 0;
  int iPlane3 = 0;
  int iPlane4 = 0;
  int iKelvin = 0;
  int iMaxwell = 0;
  int iPoint = 0;
  int iAccelerometer = 0;
  int iMarker = 0;
  int iCardan = 0;
  int iFlex_tor = 0;
  int iWeld = 0;
  int iFemodel = 0;
  int iBelt = 0;
  int iMuscle = 0;
  int iSensorBody = 0;
  int iSensorBodyRel = 0;
  int iSensorSurfaceDist = 0;
  int iActuatorBody = 0;
  int iActuatorBodyRel = 0;
  int iJet = 0;
};

// Time-history record offered to scripts alongside the kn3 loader.
struct POSTDATA_API TimhisKn3 {
  char cFilenam[MAXIMUMWORD] = {};
  char cRunid0[MAXIMUMWORD] = {};
  char cRunid1[MAXIMUMWORD] = {};
  char cRunid2[MAXIMUMWORD] = {};
  float* pfY = nullptr;
  int iNrcomp = 0;
  int iNrsignal = 0;
  int iNrsamp = 0;
};

// Reader of kn3 animation files ("KIN3,R5.2") and their contour companions
// ("fai" FE contours, "cntani" contact contours, "FEMANI,R5.2").
class POSTDATA_API CFLKn3Loader : public CFLFileLoader {
public:
  CFLKn3Loader();
  ~CFLKn3Loader() override;

  postdata::CDGenericData* fnLoadModel(const char* pcStrFile) override;
  // Appends the next frame to the result: the frame number (1 to count - 1), -2 once
  // the last frame has been delivered, 0 for a file without frames, -1 after an early
  // end of data or without a loaded file.
  int fnLoadNextFrame() override;
  // 1 when pcStrFile is not a contour companion or is a readable one, else 0.
  int fnAppendContour(const char* pcStrFile);

  // Marks the loaded kn3 file as the converter's output for the CAD file pcCadFile.
  // The destructor then deletes that kn3 file. The path is kept here rather than read
  // from the result, because the caller may already have destroyed the result.
  void setConvertedFrom(const std::string& cadFile) { m_strConvertedFrom = cadFile; }

private:
  struct FeModelEntry {
    int iEntityIndex = -1; // index within "Entities" once entity building added it
    int iNoOfNodes = 0;
  };
  struct LoadContext;
  struct FrameSink;

  postdata::CDGenericData* fnLoad(const char* pcStrFile, LoadContext& ctx);
  bool fnReadModelDescription(LoadContext& ctx);
  void fnReadFeModels(LoadContext& ctx);
  long long fnFrameLineCount() const;
  int fnCountFrames();
  void fnBuildEntities(LoadContext& ctx);
  void fnReadFrameValues(FrameSink& sink, LoadContext* pBuild);
  void fnReadNodeCoordinates(FrameSink& sink, size_t count);
  void fnReadContours();
  bool fnReadFrame();
  postdata::CADEntityCollection* fnEntities();
  void fnReleaseFiles();
  void fnReleaseTables();
  void fnForgetLoad();
  void fnDeleteConvertedFile();

  std::vector<float> m_vfFrameBuffer;
  std::vector<float> m_vfContourTable; // reused by the contour reading of every frame
  std::unique_ptr<postdata::io::TextScanner> m_pudKn3File;
  std::unique_ptr<postdata::io::TextScanner> m_pudCompanionFile;
  int m_iCompanionActive = 0;
  int m_iCompanionKind = 0; // 0 none, 1 "fai", 2 "cntani"
  std::string m_strKn3Path;
  std::unique_ptr<TotalsKn3> m_pudTotals;
  std::vector<int> m_viJointTypes;
  std::vector<std::array<float, 4>> m_vafEllipsoidParams;
  std::vector<std::array<float, 4>> m_vafCylinderParams;
  std::vector<FeModelEntry> m_vudFeModels;
  // Index within "Entities" of each jet's entity, -1 for a jet without one.
  std::vector<int> m_viJetEntities;
  int m_iFirstMuscle = -1;
  postdata::CDAnimationData* m_pudAnimation = nullptr;
  std::string m_strConvertedFrom;
};

} // namespace postdatareader
