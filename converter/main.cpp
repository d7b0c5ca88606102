// CadImporterTest: converts IGES geometry into a kn3 animation file with one FE model
// of triangles and one frame, placed by scale, rotation and translation.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "iges_mesh.h"
#include "io/regular_file.h"
#include "run_limits.h"

namespace {

constexpr const char* kProgram = "CadImporterTest";

struct Options {
  std::string strInput;
  // Order: sx sy sz tx ty tz rx ry rz.
  std::array<double, 9> adValues = {1, 1, 1, 0, 0, 0, 0, 0, 0};
};

const char* const kValueOptions[9] = {"-sx", "-sy", "-sz", "-tx", "-ty",
                                      "-tz", "-rx", "-ry", "-rz"};

void printUsage(FILE* pOut) {
  std::fprintf(pOut,
               "usage: %s -i <file.igs> [-iges] [-kn3] [-sx S] [-sy S] [-sz S]\n"
               "       [-tx X] [-ty Y] [-tz Z] [-rx A] [-ry B] [-rz C]\n"
               "Writes <file>.kn3 next to the input. Each point p is placed as\n"
               "T + Rz(C) Ry(B) Rx(A) S p: scaled per axis, rotated about the fixed x, y and\n"
               "z axes in that order (angles in degrees), then translated.\n",
               kProgram);
}

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool parseNumber(const char* pcText, double& rdValue) {
  errno = 0;
  char* pcEnd = nullptr;
  rdValue = std::strtod(pcText, &pcEnd);
  // An underflow (a denormal or a value that rounds to 0) is still a number; only an
  // overflow is not finite.
  return pcEnd != pcText && *pcEnd == '\0' && std::isfinite(rdValue);
}

// A scale of 0 puts every node into one plane or point; a denormal one loses the
// geometry to rounding. Neither is a placement.
void checkScale(const std::string& strOption, const char* pcText, double dScale) {
  if (dScale == 0.0)
    throw UsageError("option " + strOption + ": a scale of 0 flattens the geometry");
  if (std::fabs(dScale) < DBL_MIN)
    throw UsageError("option " + strOption + ": '" + pcText + "' is too small to be a scale");
}

Options parseOptions(int argc, char** argv) {
  Options udOptions;
  bool bInput = false;
  std::array<bool, 9> abSeen{};
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    if (strArg == "-iges" || strArg == "-kn3")
      continue; // the only input and output formats there are
    if (strArg == "-i") {
      if (bInput)
        throw UsageError("option -i given twice");
      if (i + 1 >= argc || argv[i + 1][0] == '\0')
        throw UsageError("option -i needs a file name");
      udOptions.strInput = argv[++i];
      bInput = true;
      continue;
    }
    int iOpt = 0;
    while (iOpt < 9 && strArg != kValueOptions[iOpt])
      ++iOpt;
    if (iOpt == 9)
      throw UsageError("unknown option '" + strArg + "'");
    if (abSeen[iOpt])
      throw UsageError("option " + strArg + " given twice");
    if (i + 1 >= argc)
      throw UsageError("option " + strArg + " needs a value");
    if (!parseNumber(argv[i + 1], udOptions.adValues[iOpt]))
      throw UsageError("option " + strArg + ": '" + argv[i + 1] + "' is not a finite number");
    if (iOpt < 3)
      checkScale(strArg, argv[i + 1], udOptions.adValues[iOpt]);
    abSeen[iOpt] = true;
    ++i;
  }
  if (!bInput)
    throw UsageError("no input file (-i) given");
  return udOptions;
}

// The loader looks for the converted geometry under this name.
// The extension is cut inside the file name only: "v1.0/model" gives "v1.0/model.kn3".
std::string outputPath(const std::string& strInput) {
  const auto uiSlash = strInput.rfind('/');
  const auto uiDot = strInput.rfind('.');
  const bool bExtension =
      uiDot != std::string::npos && (uiSlash == std::string::npos || uiDot > uiSlash + 1);
  return (bExtension ? strInput.substr(0, uiDot) : strInput) + ".kn3";
}

constexpr const char* kTitleStart = "CadImporterTest geometry ";

// The output may replace only a file this program wrote before (its title line tells),
// never a model of someone else's that happens to share the name.
void checkOutputFree(const std::string& strOutput) {
  const auto uiSlash = strOutput.rfind('/');
  const size_t uiNameLength = strOutput.size() - (uiSlash == std::string::npos ? 0 : uiSlash + 1);
  if (uiNameLength > NAME_MAX)
    throw std::runtime_error("the output name '" + strOutput + "' is longer than " +
                             std::to_string(NAME_MAX) + " bytes");
  struct stat udStat {};
  if (lstat(strOutput.c_str(), &udStat) != 0)
    return; // nothing there
  bool bOurs = false;
  if (S_ISREG(udStat.st_mode)) {
    if (FILE* pFile = postdata::io::openRegularStream(strOutput)) {
      char acLine[512];
      bOurs = std::fgets(acLine, sizeof acLine, pFile) &&
              std::strncmp(acLine, "KIN3,R5.2", 9) == 0 &&
              std::fgets(acLine, sizeof acLine, pFile) &&
              std::strncmp(acLine, kTitleStart, std::strlen(kTitleStart)) == 0;
      std::fclose(pFile);
    }
  }
  if (!bOurs)
    throw std::runtime_error("'" + strOutput +
                             "' exists and was not written by this converter; it is left alone");
}

// Scale per axis, rotate about x, then y, then z (fixed axes), translate.
struct Placement {
  double adM[3][3];
  double adT[3];
  bool bMirror;

  explicit Placement(const std::array<double, 9>& adV) {
    const double dRad = std::acos(-1.0) / 180.0;
    const double cx = std::cos(adV[6] * dRad), sx = std::sin(adV[6] * dRad);
    const double cy = std::cos(adV[7] * dRad), sy = std::sin(adV[7] * dRad);
    const double cz = std::cos(adV[8] * dRad), sz = std::sin(adV[8] * dRad);
    const double adR[3][3] = {{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                              {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                              {-sy, sx * cy, cx * cy}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        adM[r][c] = adR[r][c] * adV[c];
    for (int k = 0; k < 3; ++k)
      adT[k] = adV[3 + k];
    bMirror = adV[0] * adV[1] * adV[2] < 0.0;
  }

  std::array<double, 3> apply(const std::array<double, 3>& adP) const {
    std::array<double, 3> adOut;
    for (int r = 0; r < 3; ++r)
      adOut[r] = adM[r][0] * adP[0] + adM[r][1] * adP[1] + adM[r][2] * adP[2] + adT[r];
    return adOut;
  }
};

// Writes to a temporary file beside the target and renames it into place, so that a
// reader never sees a partly written model.
class AtomicFile {
public:
  explicit AtomicFile(const std::string& strTarget) : m_strTarget(strTarget) {
    // A short name of its own, so that a target name near the length limit still has
    // room for a temporary beside it.
    const auto uiSlash = strTarget.rfind('/');
    m_strTemp = (uiSlash == std::string::npos ? std::string() : strTarget.substr(0, uiSlash + 1)) +
                ".kn3.XXXXXX";
    std::vector<char> vcName(m_strTemp.begin(), m_strTemp.end());
    vcName.push_back('\0');
    const int iFd = mkstemp(vcName.data());
    if (iFd < 0)
      throw std::runtime_error("cannot create a file beside '" + strTarget +
                               "': " + std::strerror(errno));
    m_strTemp = vcName.data();
    // mkstemp creates the file private to its owner; give it the usual permissions.
    const mode_t uiMask = umask(0);
    umask(uiMask);
    fchmod(iFd, 0666 & ~uiMask);
    m_pFile = fdopen(iFd, "w");
    if (!m_pFile) {
      close(iFd);
      std::remove(m_strTemp.c_str());
      throw std::runtime_error("cannot write '" + m_strTemp + "'");
    }
  }
  ~AtomicFile() {
    if (m_pFile) {
      std::fclose(m_pFile);
      std::remove(m_strTemp.c_str());
    }
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  FILE* file() { return m_pFile; }

  void commit() {
    const bool bWriteOk =
        std::fflush(m_pFile) == 0 && !std::ferror(m_pFile) && fsync(fileno(m_pFile)) == 0;
    const int iErr = errno;
    const bool bCloseOk = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    if (!bWriteOk || !bCloseOk) {
      std::remove(m_strTemp.c_str());
      throw std::runtime_error("writing '" + m_strTarget + "' failed: " + std::strerror(iErr));
    }
    if (std::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
      const int iRenameErr = errno;
      std::remove(m_strTemp.c_str());
      throw std::runtime_error("cannot create '" + m_strTarget + "': " + std::strerror(iRenameErr));
    }
  }

private:
  std::string m_strTarget;
  std::string m_strTemp;
  FILE* m_pFile = nullptr;
};

// One FE model of one triangle group and part, node IDs and element IDs from 1, and one
// frame at time 0 with the placed coordinates.
void writeKn3(FILE* pOut, const cadimport::TriangleMesh& udMesh, const Placement& udPlace,
              const std::string& strInput) {
  const size_t uiNodes = udMesh.vNodes.size();
  const size_t uiElems = udMesh.vTriangles.size();
  std::fprintf(pOut, "KIN3,R5.2\n");
  // The title line keeps only the file name part: the reader cuts long lines.
  const auto uiSlash = strInput.find_last_of('/');
  std::string strTitle = uiSlash == std::string::npos ? strInput : strInput.substr(uiSlash + 1);
  if (strTitle.size() > 200)
    strTitle.resize(200);
  std::fprintf(pOut, "%s%s\n", kTitleStart, strTitle.c_str());
  std::fprintf(pOut, "%zu nodes %zu triangles\n", uiNodes, uiElems);
  // Ellipsoids, planes (3, 4 points), Kelvin, belts, Maxwell, markers, accelerometers,
  // further bodies, bodies, joint entries, points, FE models, cylinders, jets, muscles.
  std::fprintf(pOut, "0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0\n");
  std::fprintf(pOut, "%zu 1 1\n1\nTRIANG\n1 1\n%zu\n", uiNodes, uiElems);
  // Elements that face the viewer list their nodes counter-clockwise; a mirroring
  // placement would turn them around.
  const bool bFlip = udPlace.bMirror;
  for (size_t e = 0; e < uiElems; ++e) {
    const auto& auiT = udMesh.vTriangles[e];
    std::fprintf(pOut, "%zu %u %u %u\n", e + 1, auiT[0] + 1, bFlip ? auiT[2] + 1 : auiT[1] + 1,
                 bFlip ? auiT[1] + 1 : auiT[2] + 1);
  }
  // The reader skips a node line's first character.
  for (size_t n = 0; n < uiNodes; ++n)
    std::fprintf(pOut, " %zu\n", n + 1);
  std::fprintf(pOut, "0.000000\n");
  for (const auto& adP : udMesh.vNodes) {
    const auto adQ = udPlace.apply(adP);
    std::fprintf(pOut, "%.9g %.9g %.9g\n", adQ[0], adQ[1], adQ[2]);
  }
}

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      printUsage(stdout);
      return 0;
    }
  Options udOptions;
  try {
    udOptions = parseOptions(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    printUsage(stderr);
    return 2;
  }
  const std::string strOutput = outputPath(udOptions.strInput);
  if (strOutput == udOptions.strInput) {
    std::fprintf(stderr, "%s: the output '%s' would overwrite the input\n", kProgram,
                 strOutput.c_str());
    return 2;
  }
  checkOutputFree(strOutput);
  cadimport::applyRunLimits(cadimport::runLimitsFromEnvironment());
  const Placement udPlace(udOptions.adValues);
  const cadimport::TriangleMesh udMesh = cadimport::readIgesMesh(udOptions.strInput);
  std::array<float, 3> afMin = {FLT_MAX, FLT_MAX, FLT_MAX};
  std::array<float, 3> afMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (const auto& adP : udMesh.vNodes) {
    const auto adQ = udPlace.apply(adP);
    for (int k = 0; k < 3; ++k) {
      if (!(std::fabs(adQ[k]) <= FLT_MAX)) // the reader keeps coordinates as float
        throw std::runtime_error("the placement moves the geometry out of range");
      afMin[k] = std::min(afMin[k], static_cast<float>(adQ[k]));
      afMax[k] = std::max(afMax[k], static_cast<float>(adQ[k]));
    }
  }
  // Kept as float, a model scaled far enough down becomes a single point.
  if (afMin == afMax)
    throw std::runtime_error("the placement shrinks the geometry to a point");
  AtomicFile udOut(strOutput);
  writeKn3(udOut.file(), udMesh, udPlace, udOptions.strInput);
  udOut.commit();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: %s\n", kProgram, cadimport::memoryLimitText());
  } catch (const std::exception& e) {
    if (cadimport::memoryLimitReached())
      std::fprintf(stderr, "%s: %s (%s)\n", kProgram, cadimport::memoryLimitText(), e.what());
    else
      std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: conversion failed\n", kProgram);
  }
  return 1;
}
