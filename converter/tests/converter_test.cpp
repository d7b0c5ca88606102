// Runs the built converter on IGES files written here and reads its output back.

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/iges_writer.h"
#include "fixtures/temp_dir.h"
#include "loaders/kn3/kn3_loader.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pnt.hxx>

namespace {

// What the tests keep of a loaded output. The triangles index vNodes, and their corner order
// carries the orientation that signedVolume and isClosedAndConsistent check.
struct Mesh {
  std::vector<std::array<double, 3>> vNodes;
  std::vector<std::array<unsigned int, 3>> vTriangles; // 0-based
  // Stays 0 when loadKn3 gives up before it reaches the part.
  unsigned int uiElementType = 0;
};

struct Box3 {
  std::array<double, 3> lo{}, hi{};
};

// A folder that cannot be opened gives an empty set. The result is sorted and free of the dot
// entries, so two listings can be compared directly.
std::set<std::string> listDir(const std::string& strDir) {
  std::set<std::string> setNames;
  if (DIR* pDir = opendir(strDir.c_str())) {
    while (dirent* pEnt = readdir(pDir))
      if (std::string(pEnt->d_name) != "." && std::string(pEnt->d_name) != "..")
        setNames.insert(pEnt->d_name);
    closedir(pDir);
  }
  return setNames;
}

std::string readAll(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before a
// converter starts.
void writeText(const std::string& strPath, const std::string& strText) {
  std::ofstream(strPath, std::ios::binary) << strText;
}

// Mode 0 writes trimmed surfaces (faces only), mode 1 a solid with shared topology; the
// shape's millimetres are written in the given unit.
void writeIges(const TopoDS_Shape& udShape, const std::string& strPath, int iMode,
               const char* pcUnit = "MM") {
  IGESControl_Controller::Init();
  IGESControl_Writer udWriter(pcUnit, iMode);
  ASSERT_TRUE(udWriter.AddShape(udShape));
  udWriter.ComputeModel();
  ASSERT_TRUE(udWriter.Write(strPath.c_str()));
}

// iExit holds the exit status, or 128 plus the signal number when a signal ended the converter, so
// a crash is never taken for success.
struct RunResult {
  int iExit = -1;
  std::string strErr;
};

// Starts the converter without a shell, as the loader does.
RunResult runConverter(const std::vector<std::string>& vArgs, const std::string& strErrFile) {
  std::vector<char*> vArgv;
  std::string strProgram = CONVERTER_PROGRAM;
  vArgv.push_back(strProgram.data());
  // execv wants pointers to writable characters while vArgs is const. The copy is complete before
  // pointers into it are taken, since growing it later could move the strings.
  std::vector<std::string> vCopy = vArgs;
  for (auto& s : vCopy)
    vArgv.push_back(s.data());
  // execv finds the end of the arguments by this null pointer.
  vArgv.push_back(nullptr);
  RunResult udResult;
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard error goes to a file that is read after the child has ended, so no pipe can fill up
    // and block it. Standard output is discarded.
    const int iFd = open(strErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(iFd, 2);
    const int iNull = open("/dev/null", O_WRONLY);
    dup2(iNull, 1);
    execv(vArgv[0], vArgv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and the buffered output
    // that the child inherited from the test program.
    _exit(127);
  }
  int iStatus = 0;
  waitpid(pid, &iStatus, 0);
  // An exit status of 2 is passed on as 2; an end by signal 11 becomes 139.
  udResult.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
  udResult.strErr = readAll(strErrFile);
  std::remove(strErrFile.c_str());
  return udResult;
}

// Builds a full command line with all nine placement options. The order of adV is the order of
// apcOpt: scales, translations, then rotations.
std::vector<std::string> placementArgs(const std::string& strInput,
                                       const std::array<double, 9>& adV) {
  static const char* const apcOpt[9] = {"-sx", "-sy", "-sz", "-tx", "-ty",
                                        "-tz", "-rx", "-ry", "-rz"};
  std::vector<std::string> v = {"-i", strInput, "-iges", "-kn3"};
  for (int k = 0; k < 9; ++k) {
    char acBuf[64];
    // Six decimals are written, so 0.001 becomes 0.001000, while a value below half a millionth
    // would arrive as zero.
    std::snprintf(acBuf, sizeof acBuf, "%f", adV[k]);
    v.push_back(apcOpt[k]);
    v.push_back(acBuf);
  }
  return v;
}

// Loads the converter's output with the library's kn3 loader and reads back the first
// FE model's nodes (first frame) and triangles.
Mesh loadKn3(const std::string& strPath) {
  // The checks are EXPECT and not ASSERT because a fatal check cannot be used in a function that
  // returns a value. Where a pointer is needed further on, a null ends the function with the mesh
  // read so far.
  Mesh udMesh;
  postdatareader::CFLKn3Loader udLoader;
  // The pointer takes over the loaded model and deletes it on every return path; the pointers
  // obtained below refer into that model.
  std::unique_ptr<postdata::CDGenericData> pudData(udLoader.fnLoadModel(strPath.c_str()));
  auto* pudAnim = dynamic_cast<postdata::CDAnimationData*>(pudData.get());
  EXPECT_NE(pudAnim, nullptr) << strPath << ": error " << udLoader.fnGetErrorNum();
  if (!pudAnim)
    return udMesh;
  EXPECT_EQ(pudAnim->fnGetNoOfFrames(), 1);
  pudAnim->fnUpdateOffset();
  udLoader.fnLoadNextFrame();
  EXPECT_EQ(udLoader.fnLoadNextFrame(), -2); // exactly one frame
  EXPECT_EQ(pudAnim->fnGetNoOfStoredFrames(), 1);
  EXPECT_TRUE(pudAnim->fnLoadFrame(0));

  auto* pudEntities = dynamic_cast<postdata::CADEntityCollection*>(pudAnim->fnGetGenericEntity(0));
  EXPECT_NE(pudEntities, nullptr);
  if (!pudEntities)
    return udMesh;
  EXPECT_EQ(pudEntities->fnGetNoOfEntities(), 1);
  auto* pudModel =
      dynamic_cast<postdata::CADFeModelColl*>(pudEntities->fnGetEntityData("FEModel_1"));
  EXPECT_NE(pudModel, nullptr);
  if (!pudModel || pudModel->fnGetNoOfEntities() != 1) {
    ADD_FAILURE() << "expected one FE model with one part";
    return udMesh;
  }
  const auto uiNodes = static_cast<unsigned int>(pudModel->fnGetNoOfNodes());
  const float* pfXyz = pudModel->fnGetVertexPointer(0);
  // Coordinates lie packed as x, y, z, so node n starts at 3 * n. The file numbers its nodes from
  // 1, hence the expected identifier n + 1 at position n.
  for (unsigned int n = 0; n < uiNodes && pfXyz; ++n) {
    EXPECT_EQ(pudModel->fnGetNodeId(n), n + 1);
    udMesh.vNodes.push_back({pfXyz[3 * n], pfXyz[3 * n + 1], pfXyz[3 * n + 2]});
  }

  auto* pudPart = dynamic_cast<postdata::CADFePartColl*>(pudModel->fnGetEntityData(0));
  EXPECT_NE(pudPart, nullptr);
  if (!pudPart)
    return udMesh;
  udMesh.uiElementType = pudPart->fnGetElementType();
  EXPECT_EQ(pudPart->fnGetNrOfTop(), 3u);
  for (unsigned int e = 0; e < pudPart->fnGetNrOfElements(0); ++e) {
    const unsigned int* puiNodes = pudPart->fnGetTopology(0, e);
    // The part keeps its topology as 0-based node positions.
    std::array<unsigned int, 3> auiT{};
    for (int k = 0; k < 3; ++k) {
      // Stops at a node position outside the model, because signedVolume uses these numbers as
      // indices without checking them.
      if (puiNodes[k] >= uiNodes) {
        ADD_FAILURE() << "element " << e << " refers to node " << puiNodes[k];
        return udMesh;
      }
      auiT[k] = puiNodes[k];
    }
    udMesh.vTriangles.push_back(auiT);
  }
  return udMesh;
}

// Starts from an inverted infinite box so that the first node sets both corners. A mesh without
// nodes keeps the infinities and cannot match an expected box.
Box3 boundingBox(const Mesh& udMesh) {
  Box3 b;
  b.lo = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  b.hi = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const auto& p : udMesh.vNodes)
    for (int k = 0; k < 3; ++k) {
      b.lo[k] = std::min(b.lo[k], p[k]);
      b.hi[k] = std::max(b.hi[k], p[k]);
    }
  return b;
}

// Enclosed volume by the divergence theorem: positive when every triangle faces outward.
double signedVolume(const Mesh& udMesh) {
  double dVol = 0;
  for (const auto& t : udMesh.vTriangles) {
    const auto& a = udMesh.vNodes[t[0]];
    const auto& b = udMesh.vNodes[t[1]];
    const auto& c = udMesh.vNodes[t[2]];
    // This is the determinant of the three corners, six times the signed volume of the tetrahedron
    // they form with the origin. Corners (1,0,0), (0,1,0), (0,0,1) give 1, thus a volume of 1/6;
    // swapping two corners changes the sign. Over a closed surface the parts outside the body
    // cancel.
    dVol += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
            a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return dVol / 6.0;
}

// A closed, consistently oriented surface uses every edge once in each direction.
bool isClosedAndConsistent(const Mesh& udMesh) {
  // Counts directed edges. Triangles 0,1,2 and 2,1,3 share an edge that the first runs from 1 to 2
  // and the second from 2 to 1, as it should be. A mesh without triangles returns true, so both
  // callers also check the volume.
  std::map<std::pair<unsigned int, unsigned int>, int> mapEdges;
  for (const auto& t : udMesh.vTriangles)
    for (int k = 0; k < 3; ++k)
      ++mapEdges[{t[k], t[(k + 1) % 3]}];
  for (const auto& [edge, count] : mapEdges) {
    // A count of 2 means that two triangles run along the edge in the same direction: one is
    // turned over, or they overlap.
    if (count != 1)
      return false;
    // An edge without its reverse lies on an open border.
    auto it = mapEdges.find({edge.second, edge.first});
    if (it == mapEdges.end() || it->second != 1)
      return false;
  }
  return true;
}

// Gives each test a temporary folder for inputs and outputs, and runs the converter with its error
// text captured elsewhere.
class ConverterTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_udTemp = std::make_unique<fixtures::TempDir>("conv");
    m_strDir = m_udTemp->path().string();
  }
  void TearDown() override { m_udTemp.reset(); }
  std::string path(const std::string& strName) const { return m_strDir + "/" + strName; }
  RunResult run(const std::vector<std::string>& vArgs) const {
    // The error text goes outside the test's folder because some tests compare that folder's
    // listing before and after. The process id keeps test programs running side by side apart.
    return runConverter(vArgs, ::testing::TempDir() + "conv_stderr_" + std::to_string(getpid()));
  }

  std::unique_ptr<fixtures::TempDir> m_udTemp;
  std::string m_strDir;
};

TEST_F(ConverterTest, BoxBecomesClosedOutwardTriangleModelInBothIgesModes) {
  // Mode 0 writes the faces without shared topology, so the 8 nodes expected below show that equal
  // corners are merged in that case too.
  for (int iMode : {0, 1}) {
    SCOPED_TRACE("IGES mode " + std::to_string(iMode));
    const std::string strIges = path("box" + std::to_string(iMode) + ".igs");
    writeIges(BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(), strIges, iMode);
    const RunResult udRun = run(placementArgs(strIges, {1, 1, 1, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(udRun.iExit, 0) << udRun.strErr;
    const Mesh udMesh = loadKn3(path("box" + std::to_string(iMode) + ".kn3"));
    // Corners shared by three faces each become one node.
    EXPECT_EQ(udMesh.vNodes.size(), 8u);
    // Six rectangular faces of two triangles each.
    EXPECT_EQ(udMesh.vTriangles.size(), 12u);
    EXPECT_EQ(udMesh.uiElementType, 41u);
    EXPECT_TRUE(isClosedAndConsistent(udMesh));
    // 10 x 20 x 30; inward triangles would give -6000.
    EXPECT_NEAR(signedVolume(udMesh), 6000.0, 1e-3);
  }
}

struct PlacementCase {
  const char* pcName;
  std::array<double, 9> adV; // sx sy sz tx ty tz rx ry rz
  Box3 udExpected;
};

// The expected boxes pin down the order of the steps. For rx then rz, the first turn takes the box
// to [0,10] x [-30,0] x [0,20] and the second to [0,30] x [0,10] x [0,20]. In the case with
// translation, x spans [-0.02,0] after the turn and [0.48,0.5] after adding 0.5.
TEST_F(ConverterTest, PlacementScalesRotatesAboutFixedAxesThenTranslates) {
  // The box spans [0,10] x [0,20] x [0,30] before placement.
  const PlacementCase aCases[] = {
      {"scale per axis and translation",
       {0.5, 2, 0.1, 1, -2, 3, 0, 0, 0},
       {{1, -2, 3}, {6, 38, 6}}},
      {"rx 90 degrees", {1, 1, 1, 0, 0, 0, 90, 0, 0}, {{0, -30, 0}, {10, 0, 20}}},
      {"ry 90 degrees", {1, 1, 1, 0, 0, 0, 0, 90, 0}, {{0, 0, -10}, {30, 20, 0}}},
      {"rx then rz", {1, 1, 1, 0, 0, 0, 90, 0, 90}, {{0, 0, 0}, {30, 10, 20}}},
      {"scale, rz and translation",
       {0.001, 0.001, 0.001, 0.5, 0, 0, 0, 0, 90},
       {{0.48, 0, 0}, {0.5, 0.01, 0.03}}},
      {"mirroring scale", {-1, 1, 1, 0, 0, 0, 0, 0, 0}, {{-10, 0, 0}, {0, 20, 30}}},
  };
  const std::string strIges = path("placed.igs");
  writeIges(BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(), strIges, 1);
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pcName);
    // Every case writes placed.kn3 again, which works because the converter replaces its own
    // earlier output.
    const RunResult udRun = run(placementArgs(strIges, c.adV));
    ASSERT_EQ(udRun.iExit, 0) << udRun.strErr;
    const Mesh udMesh = loadKn3(path("placed.kn3"));
    const Box3 b = boundingBox(udMesh);
    // Coordinates come back as floats, so the tolerance grows with the box: upper corner 6, 38, 6
    // allows 5.1e-5. The added 1 keeps it at 1e-6 or more for tiny boxes.
    const double dTol = 1e-6 * (std::fabs(b.hi[0]) + std::fabs(b.hi[1]) + std::fabs(b.hi[2]) + 1);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(b.lo[k], c.udExpected.lo[k], dTol) << "axis " << k;
      EXPECT_NEAR(b.hi[k], c.udExpected.hi[k], dTol) << "axis " << k;
    }
    // Triangles stay outward whatever the placement, mirroring included.
    const double dVolume = 6000.0 * std::fabs(c.adV[0] * c.adV[1] * c.adV[2]);
    // The expected volume uses the absolute scale, so a mirrored box whose triangles were not
    // turned back would give -6000 instead of 6000. The first case scales by 0.5 x 2 x 0.1 and
    // expects 600.
    EXPECT_NEAR(signedVolume(udMesh), dVolume, 1e-5 * dVolume);
  }
}

TEST_F(ConverterTest, CylinderIsWatertightAndFollowsItsSurfaceInBothIgesModes) {
  for (int iMode : {0, 1}) {
    SCOPED_TRACE("IGES mode " + std::to_string(iMode));
    const std::string strIges = path("cyl" + std::to_string(iMode) + ".iges");
    writeIges(BRepPrimAPI_MakeCylinder(5.0, 20.0).Shape(), strIges, iMode);
    const RunResult udRun = run(placementArgs(strIges, {1, 1, 1, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(udRun.iExit, 0) << udRun.strErr;
    const Mesh udMesh = loadKn3(path("cyl" + std::to_string(iMode) + ".kn3"));
    // The seam of the side face and the rims shared with the caps leave no gap. Written
    // as trimmed surfaces, the side becomes a spline that departs from the circle by 1e-5.
    EXPECT_TRUE(isClosedAndConsistent(udMesh));
    // Pi times the squared radius times the height, about 1570.8.
    const double dExact = std::acos(-1.0) * 25.0 * 20.0;
    const double dVolume = signedVolume(udMesh);
    // Flat triangles between points on the circle cut off a little of the volume, so the mesh may
    // fall short by up to 3 percent but exceed the exact value only by rounding.
    EXPECT_GT(dVolume, 0.97 * dExact);
    EXPECT_LE(dVolume, dExact * (1 + 1e-6));
    for (const auto& p : udMesh.vNodes) {
      const double dR = std::hypot(p[0], p[1]);
      // Nodes on a cap may lie anywhere within the radius; every other node has to lie on the side
      // face.
      const bool bOnCap = std::fabs(p[2]) < 1e-6 || std::fabs(p[2] - 20.0) < 1e-6;
      EXPECT_TRUE(bOnCap || std::fabs(dR - 5.0) < 1e-4) << p[0] << " " << p[1] << " " << p[2];
      EXPECT_LE(dR, 5.0 + 1e-4);
    }
  }
}

// Both the folder and the file name contain extra dots, so only a cut at the last dot of the file
// name gives part.v2.kn3. The extension is in capitals to show that it is replaced as well.
TEST_F(ConverterTest, OutputNameCutsAtTheLastDotAndReplacesAnOldFile) {
  const std::string strSub = path("run.1");
  ASSERT_EQ(mkdir(strSub.c_str(), 0755), 0);
  const std::string strIges = strSub + "/part.v2.IGS";
  writeIges(BRepPrimAPI_MakeBox(1.0, 1.0, 1.0).Shape(), strIges, 0);
  // Only a file of its own, as its title line shows, is replaced.
  writeText(strSub + "/part.v2.kn3", "KIN3,R5.2\nCadImporterTest geometry part.v2.IGS\nstale\n");
  const RunResult udRun = run(placementArgs(strIges, {1, 1, 1, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(udRun.iExit, 0) << udRun.strErr;
  // The old file held no nodes, so 8 of them prove that it was replaced.
  EXPECT_EQ(loadKn3(strSub + "/part.v2.kn3").vNodes.size(), 8u);
  // An exact listing also catches a temporary file left beside the output.
  EXPECT_EQ(listDir(strSub), (std::set<std::string>{"part.v2.IGS", "part.v2.kn3"}));
  // The folder has to be emptied first because rmdir refuses one that still holds files.
  std::remove((strSub + "/part.v2.IGS").c_str());
  std::remove((strSub + "/part.v2.kn3").c_str());
  rmdir(strSub.c_str());
}

TEST_F(ConverterTest, UnusableInputOrOptionsWriteNothingAndFail) {
  const std::string strBox = path("good.igs");
  writeIges(BRepPrimAPI_MakeBox(1.0, 2.0, 3.0).Shape(), strBox, 0);
  writeText(path("garbage.igs"), "this is not\nan IGES file at all\n");
  writeText(path("empty.igs"), "");
  // A readable IGES file that holds just an edge, so there is no face to mesh.
  writeIges(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0)).Shape(), path("wire.igs"), 0);
  // Taken after all inputs are written, so any later difference comes from a converter run.
  const std::set<std::string> setBefore = listDir(m_strDir);

  // Returns a complete command line in which only the value behind strOpt is changed, so the
  // failure can be put down to that value.
  auto withOption = [&](const std::string& strOpt, const std::string& strValue) {
    auto v = placementArgs(strBox, {1, 1, 1, 0, 0, 0, 0, 0, 0});
    for (size_t i = 0; i + 1 < v.size(); ++i)
      if (v[i] == strOpt)
        v[i + 1] = strValue;
    return v;
  };
  const std::pair<const char*, std::vector<std::string>> aCases[] = {
      {"missing file", placementArgs(path("absent.igs"), {1, 1, 1, 0, 0, 0, 0, 0, 0})},
      {"not IGES", placementArgs(path("garbage.igs"), {1, 1, 1, 0, 0, 0, 0, 0, 0})},
      {"empty file", placementArgs(path("empty.igs"), {1, 1, 1, 0, 0, 0, 0, 0, 0})},
      {"no faces", placementArgs(path("wire.igs"), {1, 1, 1, 0, 0, 0, 0, 0, 0})},
      {"no input option", {"-iges", "-kn3", "-sx", "1"}},
      {"input option without value", {"-iges", "-kn3", "-i"}},
      {"unknown option", {"-i", strBox, "-step"}},
      {"value missing", {"-i", strBox, "-rz"}},
      {"value not a number", withOption("-tx", "1.5mm")},
      {"value not finite", withOption("-sy", "nan")},
      {"option twice", {"-i", strBox, "-sx", "1", "-sx", "2"}},
  };
  for (const auto& [pcName, vArgs] : aCases) {
    SCOPED_TRACE(pcName);
    const RunResult udRun = run(vArgs);
    EXPECT_NE(udRun.iExit, 0);
    // A nonzero status alone would also be met by a crash or by a converter that could not be
    // started; the prefix shows that it reported the problem itself.
    EXPECT_NE(udRun.strErr.find("CadImporterTest: "), std::string::npos) << udRun.strErr;
    EXPECT_EQ(listDir(m_strDir), setBefore);
  }
}

// The input is valid IGES under the name of an output, so replacing the extension leads back to
// the same path. The run has to fail without changing a byte of it.
TEST_F(ConverterTest, InputThatWouldBeItsOwnOutputIsLeftAlone) {
  const std::string strInput = path("model.kn3");
  writeIges(BRepPrimAPI_MakeBox(1.0, 1.0, 1.0).Shape(), strInput, 0);
  const std::string strBefore = readAll(strInput);
  const RunResult udRun = run(placementArgs(strInput, {1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_NE(udRun.iExit, 0);
  EXPECT_EQ(readAll(strInput), strBefore);
}

} // namespace

namespace {

struct UnitCase {
  const char* pcUnits; // global fields 13 to 15: model space scale, unit flag, unit name
  double dMm;          // real-world millimetres per model-space unit
};

// A flat square surface (entity 128 of degree 1 x 1) of the given side at the origin.
std::string squareSurface(double dSide) {
  char acSide[32];
  std::snprintf(acSide, sizeof acSide, "%.17g", dSide);
  const std::string l = acSide;
  return "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.," + l + ",0.,0.,0.," + l +
         ",0.," + l + "," + l + ",0.,0.,1.,0.,1.;";
}

// Units as the global section declares them: by flag, by name for flag 3, over the model
// space scale. A square written 100 mm wide in the file's unit comes out 100 mm wide.
TEST_F(ConverterTest, CoordinatesAreTheGlobalSectionsUnitInMillimetres) {
  const UnitCase aCases[] = {
      {"1.,1,4HINCH", 25.4},
      {"1.,2,2HMM", 1.0},
      {"1.,4,2HFT", 304.8},
      {"1.,5,2HMI", 1609344.0},
      {"1.,6,1HM", 1000.0},
      {"1.,7,2HKM", 1.0e6},
      {"1.,8,3HMIL", 0.0254},
      {"1.,9,2HUM", 0.001},
      {"1.,10,2HCM", 10.0},
      {"1.,11,3HUIN", 0.0000254},
      // Flag 3: the name decides.
      {"1.,3,2HIN", 25.4},
      {"1.,3,2HMM", 1.0},
      {"1.,3,2Hmm", 1.0},
      {"1.,3,2HFT", 304.8},
      {"1.,3,1HM", 1000.0},
      {"1.,3,2HCM", 10.0},
      {"1.,3,11HMILLIMETRES", 1.0},
      // A flag the standard defines decides over a name that disagrees.
      {"1.,2,4HINCH", 1.0},
      {"1.,1,2HMM", 25.4},
      // Without a flag the name, without both the standard's default.
      {"1.,,2HMM", 1.0},
      {"1.,,", 25.4},
      {",2,2HMM", 1.0},
      // Model space at half (quarter) of real size: real coordinates are twice (four times).
      {"0.5,2,2HMM", 2.0},
      {"0.25,1,4HINCH", 101.6},
      {"2.,6,1HM", 500.0},
  };
  const std::string strIges = path("unit.igs");
  for (const UnitCase& c : aCases) {
    SCOPED_TRACE(c.pcUnits);
    writeText(strIges, postdata_test::igesFile({{128, squareSurface(100.0 / c.dMm)}}, c.pcUnits));
    const RunResult udRun = run(placementArgs(strIges, {1, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(udRun.iExit, 0) << udRun.strErr;
    if (udRun.iExit != 0)
      continue;
    const Box3 b = boundingBox(loadKn3(path("unit.kn3")));
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(b.lo[k], 0.0, 1e-9) << "axis " << k;
      EXPECT_NEAR(b.hi[k], 100.0, 1e-6) << "axis " << k;
    }
  }
}

TEST_F(ConverterTest, UnitsTheStandardDoesNotDefineAreRefused) {
  const std::pair<const char*, const char*> aCases[] = {
      {"1.,3,6HPARSEC",
       "names its unit 'PARSEC' (unit flag 3), which is no unit of the IGES standard"},
      {"1.,3,", "names its unit '' (unit flag 3)"},
      {"1.,12,",
       "declares the unit flag 12 (global field 14), which the IGES standard does not define"},
      {"0.,2,2HMM",
       "declares the model space scale 0. (global field 13), which is no ratio of sizes"},
      {"-1.,2,2HMM", "declares the model space scale -1. (global field 13)"},
  };
  const std::string strIges = path("unit.igs");
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.first);
    writeText(strIges, postdata_test::igesFile({{128, postdata_test::bilinearSurface()}}, c.first));
    const RunResult udRun = run(placementArgs(strIges, {1, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(udRun.iExit, 1);
    EXPECT_NE(udRun.strErr.find(c.second), std::string::npos) << udRun.strErr;
    EXPECT_EQ(listDir(m_strDir).count("unit.kn3"), 0u);
  }
}

// Texts before the unit fields whose counts do not match their bytes, as writers of
// non-ASCII names make them: read to their end, the unit fields keep their places (read
// by its counts alone, the first one turns a millimetre file into inches, the second an
// inch file into feet).
TEST_F(ConverterTest, MiscountedTextsLeaveTheUnitFieldsInPlace) {
  const std::string strTail = ",32,38,6,308,15,4Htest,";
  struct Case {
    const char* pcName;
    std::string strHead;
    const char* pcUnits;
    double dMm;
  };
  // "Düse Ä,B" has 8 characters and 10 UTF-8 bytes; "Müller" 6 characters, 7 UTF-8 bytes
  // and 6 bytes in Windows-1252; "Prüfteil, Variante 2" 20 characters and 21 UTF-8 bytes.
  const Case aCases[] = {
      {"UTF-8 counted in characters, millimetres",
       "1H,,1H;,8HD\xc3\xbcse \xc3\x84,B,8Htest.igs,4Htest,4Htest" + strTail, "1.,2,2HMM", 1.0},
      {"UTF-8 counted in characters, inches",
       "1H,,1H;,8HD\xc3\xbcse \xc3\x84,B,8Htest.igs,4Htest,4Htest" + strTail, "1.,1,4HINCH", 25.4},
      {"UTF-8 counted in characters, metres",
       "1H,,1H;,20HPr\xc3\xbc"
       "fteil, Variante 2,8Htest.igs,4Htest,4Htest" +
           strTail,
       "1.,6,1HM", 1000.0},
      {"Windows-1252 counted in UTF-8 bytes, inches",
       "1H,,1H;,4Htest,8Htest.igs,4Htest,4Htest,32,38,6,308,15,7HM\xfcller,", "1.,1,4HINCH", 25.4},
      {"Windows-1252 counted in UTF-8 bytes, millimetres",
       "1H,,1H;,4Htest,8Htest.igs,4Htest,4Htest,32,38,6,308,15,7HM\xfcller,", "1.,2,2HMM", 1.0},
  };
  const std::string strIges = path("names.igs");
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pcName);
    writeText(strIges,
              postdata_test::igesFile({{128, squareSurface(100.0 / c.dMm)}}, c.pcUnits, c.strHead));
    const RunResult udRun = run(placementArgs(strIges, {1, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(udRun.iExit, 0) << udRun.strErr;
    if (udRun.iExit != 0)
      continue;
    const Box3 b = boundingBox(loadKn3(path("names.kn3")));
    EXPECT_NEAR(b.hi[0], 100.0, 1e-6);
    EXPECT_NEAR(b.hi[1], 100.0, 1e-6);
  }
}

// Files of every unit the geometry kernel writes, of the same 10 x 20 x 30 mm box.
TEST_F(ConverterTest, FilesWrittenInEachUnitGiveTheSameMillimetres) {
  for (const char* pcUnit : {"INCH", "MM", "FT", "MI", "M", "KM", "MIL", "UM", "CM", "UIN"}) {
    SCOPED_TRACE(pcUnit);
    const std::string strIges = path(std::string("box_") + pcUnit + ".igs");
    writeIges(BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(), strIges, 1, pcUnit);
    const RunResult udRun = run(placementArgs(strIges, {1, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(udRun.iExit, 0) << udRun.strErr;
    if (udRun.iExit != 0)
      continue;
    const Mesh udMesh = loadKn3(path(std::string("box_") + pcUnit + ".kn3"));
    const Box3 b = boundingBox(udMesh);
    const double adSize[3] = {10.0, 20.0, 30.0};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(b.lo[k], 0.0, 1e-6) << "axis " << k;
      EXPECT_NEAR(b.hi[k], adSize[k], 1e-6 * adSize[k]) << "axis " << k;
    }
    EXPECT_NEAR(signedVolume(udMesh), 6000.0, 1e-3);
  }
}

} // namespace
