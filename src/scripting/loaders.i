// Loaders. The base class is wrapped here; each concrete loader and its records
// are declared below it as they are added to the library. Character-array
// members of the records use the PADDEDTEXT typemaps of conversions.i:
//   %apply char PADDEDTEXT[ANY] { char cFilenam[ANY], char cRunid0[ANY] };

%{
#include "loaders/file_loader.h"
%}

namespace postdatareader {

%nodefaultctor CFLFileLoader;

class CFLFileLoader {
public:
  virtual ~CFLFileLoader();

  virtual postdata::CDGenericData* fnLoadModel(const char* pcFile);
  virtual int fnLoadNextFrame();

  void fnSetErrorNum(int iErrNum);
  int fnGetErrorNum();
  void setReaderName(const std::string& name);
  std::string readerName() const;
  void setErrorMessage(const std::string& msg);
  void clearErrorMessage();
  std::string errorMessage() const;
  int fnValidFrame();
  postdata::CDGenericData* fnGetDataFile();
  void fnSetPos(postdata::CADPOSITIONS udPos);
};

}  // namespace postdatareader

// ------------------------------------------------------------------ kn3 loader

%{
#include "loaders/kn3/kn3_loader.h"
%}

%apply char PADDEDTEXT[ANY] { char cFilenam[ANY], char cRunid0[ANY], char cRunid1[ANY],
                              char cRunid2[ANY] };

namespace postdatareader {

class CFLKn3Loader : public CFLFileLoader {
public:
  CFLKn3Loader();
  virtual ~CFLKn3Loader();

  virtual postdata::CDGenericData* fnLoadModel(const char* pcStrFile);
  virtual int fnLoadNextFrame();
  int fnAppendContour(const char* pcStrFile);
};

struct TotalsKn3 {
  int iSystem;
  int iBody;
  int iJoint;
  int iCylinder;
  int iEllipsoid;
  int iPlane3;
  int iPlane4;
  int iKelvin;
  int iMaxwell;
  int iPoint;
  int iAccelerometer;
  int iMarker;
  int iCardan;
  int iFlex_tor;
  int iWeld;
  int iFemodel;
  int iBelt;
  int iMuscle;
  int iSensorBody;
  int iSensorBodyRel;
  int iSensorSurfaceDist;
  int iActuatorBody;
  int iActuatorBodyRel;
  int iJet;
};

struct TimhisKn3 {
  char cFilenam[1024];
  char cRunid0[1024];
  char cRunid1[1024];
  char cRunid2[1024];
  float* pfY;
  int iNrcomp;
  int iNrsignal;
  int iNrsamp;
};

}  // namespace postdatareader

%clear char cFilenam[ANY], char cRunid0[ANY], char cRunid1[ANY], char cRunid2[ANY];

// ----------------------------------------------------------------- HDF5 loader

%{
#include "loaders/hdf5/hdf5_loader.h"
%}

namespace postdatareader {

class CFLHdf5Loader : public CFLFileLoader {
public:
  CFLHdf5Loader();
  virtual ~CFLHdf5Loader();

  virtual postdata::CDGenericData* fnLoadModel(const char* pcStrFile);
  virtual int fnLoadNextFrame();
};

}  // namespace postdatareader
