// Built against an installed postdata: uses the umbrella header and the analysis header.
#include <postdata/analysis.h>
#include <postdata/postdata.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  postdata::CDPlotData plot("install.csv");
  auto* group = new postdata::CDPlotGroup();
  group->fnSetGroupID("G");
  auto* signal = new postdata::CDPlotSignal();
  signal->fnSetPlotSignalID("S");
  auto* curve = new postdata::CDPlotCurve();
  const double x[] = {0.0, 1.0, 2.0};
  const double y[] = {5.0, -1.0, 3.0};
  curve->fnSetXYData(x, y, 3);
  signal->fnAddPlotCurve(curve);
  group->fnAddPlotSignal(signal);
  plot.fnAddPlotGroup(group);

  postdata::CDAnimationData anim("install.kn3");
  postdata::CADSystemColl* sys = new postdata::CADSystemColl(
      nullptr, "Entities", 19, 19, anim.fnGetCurrentFrame(), anim.fnGetReferenceFrame());
  sys->fnAddEntityData(new postdata::CADEntityData(sys, "Body_1", 1, 1, anim.fnGetCurrentFrame(),
                                                   anim.fnGetReferenceFrame()));
  anim.fnAddGenericEntity(sys);
  anim.fnUpdateOffset();

  // The loaders are declared by the umbrella header as well.
  postdatareader::CFLThLoader th;
  postdatareader::CFLKn3Loader kn3;
  bool loadersRefuse = th.fnLoadModel("/nonexistent/x.csv") == nullptr &&
                       kn3.fnLoadModel("/nonexistent/x.kn3") == nullptr &&
                       th.fnGetErrorNum() == postdatareader::FL_ERR_CANNOT_LOAD &&
                       kn3.fnGetErrorNum() == postdatareader::FL_ERR_CANNOT_LOAD;

  // The installed library finds the installed converter: IGES geometry loads.
  bool cadImported = true;
  if (argc > 1) {
    postdatareader::CFLGeneralLoader general;
    postdata::CDGenericData* geometry = general.fnLoadModel(argv[1]);
    cadImported = geometry != nullptr;
    std::printf("converter folder %s: %s\n", general.converterDirectory().c_str(),
                cadImported ? "geometry loaded" : general.errorMessage().c_str());
    delete geometry;
  }

  std::printf("version %s groups=%zu samples=%u frameSize=%u type=%d\n", postdata::version(),
              plot.fnPlotGroupSize(),
              plot.fnGetPlotGroup(0)->fnGetPlotSignal(0)->fnGetPlotCurve(0)->fnGetSize(),
              anim.fnGetFrameSize(), anim.fnGetDataType());
  // The analysis operations are exported: a constant passes the filter unchanged.
  double level[300];
  for (double& v : level)
    v = 9.81;
  postdata::analysis::cfcFilter(level, 300, 1e-4, 60, level);
  const bool analysed = level[0] == 9.81 && level[299] == 9.81;

  // The version the package was built as (the CMake project's, as find_package saw it).
  bool ok = std::string(postdata::version()) == POSTDATA_EXPECTED_VERSION &&
            plot.fnPlotGroupSize() == 1 && anim.fnGetFrameSize() == 7 &&
            anim.fnGetDataType() == postdata::FILE_DATATYPE_ANIMATION && loadersRefuse &&
            cadImported && analysed;
  return ok ? 0 : 1;
}
