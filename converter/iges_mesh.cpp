#include "iges_mesh.h"

#include "iges_input.h"

#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESData_BasicEditor.hxx>
#include <IGESData_GlobalSection.hxx>
#include <IGESData_IGESModel.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <OSD.hxx>
#include <Poly_Triangulation.hxx>
#include <Precision.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TopExp.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

namespace cadimport {
namespace {

// Mesh fineness relative to the model's bounding-box diagonal: chords stay within 0.1 %
// of the model size, arcs within about 29 degrees per segment.
constexpr double kLinearDeflection = 1.0e-3;
constexpr double kAngularDeflection = 0.5;
// Gaps between trimmed surfaces that the sewing closes, relative to the diagonal.
constexpr double kSewingTolerance = 1.0e-5;
// Mesh nodes closer than this (relative to the diagonal) are one node.
constexpr double kMergeTolerance = 1.0e-6;

[[noreturn]] void fail(const std::string& strReason) { throw std::runtime_error(strReason); }

// The IGES reader reports through the default messenger on standard output; the
// converter speaks only through its exit status and standard error.
void silenceMessenger() {
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
}

// Reads the file's shape; *pdFactor is what turns its coordinates into real-world
// millimetres. The kernel is handed the global section's fields as igesGlobalOf reads them
// (the unit, resolution, largest coordinate and version), so that its own reading, which
// takes text counts at their word and loses the fields' places after a miscounted text,
// cannot decide them; what it then converts the unit to is measured rather than assumed.
TopoDS_Shape readShape(const std::string& strPath, const std::string& strReaderPath,
                       const IgesGlobal& udUnits, double* pdFactor) {
  IGESControl_Reader udReader;
  Interface_Static::SetCVal("xstep.cascade.unit", "MM");
  if (udReader.ReadFile(strReaderPath.c_str()) != IFSelect_RetDone)
    fail("'" + strPath + "' is not a readable IGES file");
  Handle(IGESData_IGESModel) hModel = udReader.IGESModel();
  if (hModel.IsNull())
    fail("'" + strPath + "' is not a readable IGES file");
  IGESData_GlobalSection udGlobal = hModel->GlobalSection();
  udGlobal.SetUnitFlag(udUnits.iFlag);
  udGlobal.SetUnitName(
      new TCollection_HAsciiString(IGESData_BasicEditor::UnitFlagName(udUnits.iFlag)));
  udGlobal.SetScale(1.0);
  if (udUnits.dResolution > 0.0)
    udGlobal.SetResolution(udUnits.dResolution);
  if (udUnits.dMaxCoord > 0.0)
    udGlobal.SetMaxCoord(udUnits.dMaxCoord);
  if (udUnits.iVersion > 0)
    udGlobal.SetIGESVersion(udUnits.iVersion);
  hModel->SetGlobalSection(udGlobal);
  const double dKernelMm = hModel->GlobalSection().UnitValue();
  if (!(dKernelMm > 0.0) || !std::isfinite(dKernelMm))
    fail("'" + strPath + "': the geometry kernel cannot convert its unit");
  *pdFactor = udUnits.millimetresPerModelUnit() / dKernelMm;
  if (udReader.NbRootsForTransfer() <= 0)
    fail("'" + strPath + "' holds no IGES entities that can be transferred");
  udReader.TransferRoots();
  TopoDS_Shape udShape = udReader.OneShape();
  if (udShape.IsNull())
    fail("'" + strPath + "' holds no geometry");
  return udShape;
}

// Trimmed surfaces from IGES are separate faces; sewing gives neighbours common edges so
// that their triangulations meet node for node.
TopoDS_Shape sew(const TopoDS_Shape& udShape, double dTolerance) {
  try {
    BRepBuilderAPI_Sewing udSewing(dTolerance);
    udSewing.Add(udShape);
    udSewing.Perform();
    TopoDS_Shape udSewn = udSewing.SewedShape();
    if (!udSewn.IsNull())
      return udSewn;
  } catch (const Standard_Failure&) {
    // An unsewable model is still meshed face by face.
  }
  return udShape;
}

class NodeMerger {
public:
  NodeMerger(const std::array<double, 3>& adMin, double dTolerance)
      : m_adMin(adMin), m_dTolerance(dTolerance) {}

  unsigned int add(const std::array<double, 3>& adPoint, std::vector<std::array<double, 3>>& rv) {
    std::int64_t aiCell[3];
    for (int k = 0; k < 3; ++k)
      aiCell[k] = static_cast<std::int64_t>(std::floor((adPoint[k] - m_adMin[k]) / m_dTolerance));
    const double dTol2 = m_dTolerance * m_dTolerance;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          auto it = m_mapCells.find(key(aiCell[0] + dx, aiCell[1] + dy, aiCell[2] + dz));
          if (it == m_mapCells.end())
            continue;
          for (unsigned int uiNode : it->second) {
            const auto& adOther = rv[uiNode];
            const double d0 = adOther[0] - adPoint[0], d1 = adOther[1] - adPoint[1],
                         d2 = adOther[2] - adPoint[2];
            if (d0 * d0 + d1 * d1 + d2 * d2 <= dTol2)
              return uiNode;
          }
        }
    const auto uiNew = static_cast<unsigned int>(rv.size());
    rv.push_back(adPoint);
    m_mapCells[key(aiCell[0], aiCell[1], aiCell[2])].push_back(uiNew);
    return uiNew;
  }

private:
  // Cell indices lie in [-1, 1/kMergeTolerance + 1], far inside 21 bits each.
  static std::uint64_t key(std::int64_t x, std::int64_t y, std::int64_t z) {
    const std::uint64_t m = (1u << 21) - 1;
    return (static_cast<std::uint64_t>(x + 1) & m) |
           ((static_cast<std::uint64_t>(y + 1) & m) << 21) |
           ((static_cast<std::uint64_t>(z + 1) & m) << 42);
  }

  std::array<double, 3> m_adMin;
  double m_dTolerance;
  std::unordered_map<std::uint64_t, std::vector<unsigned int>> m_mapCells;
};

struct FaceTriangles {
  std::vector<std::array<double, 3>> vNodes;
  std::vector<std::array<unsigned int, 3>> vTriangles; // indices into vNodes
};

// Collects every face's triangulation in model coordinates, oriented by the face.
std::vector<FaceTriangles> collectFaces(const TopTools_IndexedMapOfShape& mapFaces) {
  std::vector<FaceTriangles> vFaces;
  vFaces.reserve(static_cast<size_t>(mapFaces.Extent()));
  for (int i = 1; i <= mapFaces.Extent(); ++i) {
    const TopoDS_Face& udFace = TopoDS::Face(mapFaces(i));
    TopLoc_Location udLocation;
    Handle(Poly_Triangulation) hTri = BRep_Tool::Triangulation(udFace, udLocation);
    if (hTri.IsNull() || hTri->NbTriangles() == 0)
      continue;
    const gp_Trsf udTrsf = udLocation.Transformation();
    // A reversed face, or a mirroring placement of it, turns its surface normal inward.
    const bool bFlip = (udFace.Orientation() == TopAbs_REVERSED) != udTrsf.IsNegative();
    FaceTriangles udOut;
    udOut.vNodes.reserve(static_cast<size_t>(hTri->NbNodes()));
    for (int n = 1; n <= hTri->NbNodes(); ++n) {
      const gp_Pnt udP = hTri->Node(n).Transformed(udTrsf);
      udOut.vNodes.push_back({udP.X(), udP.Y(), udP.Z()});
    }
    for (int t = 1; t <= hTri->NbTriangles(); ++t) {
      int n1 = 0, n2 = 0, n3 = 0;
      hTri->Triangle(t).Get(n1, n2, n3);
      if (bFlip)
        std::swap(n2, n3);
      const int iNodes = hTri->NbNodes();
      if (n1 < 1 || n2 < 1 || n3 < 1 || n1 > iNodes || n2 > iNodes || n3 > iNodes)
        continue;
      udOut.vTriangles.push_back({static_cast<unsigned int>(n1 - 1),
                                  static_cast<unsigned int>(n2 - 1),
                                  static_cast<unsigned int>(n3 - 1)});
    }
    vFaces.push_back(std::move(udOut));
  }
  return vFaces;
}

TriangleMesh mergeFaces(const std::vector<FaceTriangles>& vFaces) {
  std::array<double, 3> adMin = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  std::array<double, 3> adMax = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const auto& udFace : vFaces)
    for (const auto& adP : udFace.vNodes)
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(adP[k]))
          fail("the triangulation has a non-finite coordinate");
        adMin[k] = std::min(adMin[k], adP[k]);
        adMax[k] = std::max(adMax[k], adP[k]);
      }
  if (adMin[0] > adMax[0])
    fail("no face could be triangulated");
  const double dDiag = std::hypot(adMax[0] - adMin[0], adMax[1] - adMin[1], adMax[2] - adMin[2]);
  if (!std::isfinite(dDiag))
    fail("the model is too large to be triangulated");
  const double dTolerance = std::max(kMergeTolerance * dDiag, Precision::Confusion() * 1e-3);

  TriangleMesh udMesh;
  NodeMerger udMerger(adMin, dTolerance);
  std::vector<unsigned int> vMap;
  for (const auto& udFace : vFaces) {
    vMap.clear();
    for (const auto& adP : udFace.vNodes)
      vMap.push_back(udMerger.add(adP, udMesh.vNodes));
    for (const auto& auiT : udFace.vTriangles) {
      const std::array<unsigned int, 3> auiM = {vMap[auiT[0]], vMap[auiT[1]], vMap[auiT[2]]};
      // Triangles that collapsed onto an edge or a point carry no surface.
      if (auiM[0] == auiM[1] || auiM[1] == auiM[2] || auiM[0] == auiM[2])
        continue;
      udMesh.vTriangles.push_back(auiM);
    }
  }
  return udMesh;
}

} // namespace

TriangleMesh readIgesMesh(const std::string& strPath) {
  silenceMessenger();
  // Signals inside the kernel become exceptions; floating-point traps stay off, the
  // kernel relies on quiet infinities in places. Signals the host left ignored (a
  // hang-up under nohup) stay ignored: caught, they would end the conversion.
  std::vector<int> vIgnored;
  for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
    struct sigaction udNow {};
    if (iSignal != SIGSEGV && iSignal != SIGBUS && iSignal != SIGFPE && iSignal != SIGILL &&
        sigaction(iSignal, nullptr, &udNow) == 0 && udNow.sa_handler == SIG_IGN)
      vIgnored.push_back(iSignal);
  }
  // Held back while the kernel's handlers go in: one arriving before it is ignored again
  // would be caught and end the conversion; ignored, a held-back one is dropped.
  sigset_t udHeld;
  sigset_t udBefore;
  sigemptyset(&udHeld);
  for (int iSignal : vIgnored)
    sigaddset(&udHeld, iSignal);
  sigprocmask(SIG_BLOCK, &udHeld, &udBefore);
  OSD::SetSignal(Standard_False);
  for (int iSignal : vIgnored)
    signal(iSignal, SIG_IGN);
  sigprocmask(SIG_SETMASK, &udBefore, nullptr);
  const IgesInput udInput(strPath);
  try {
    // A crash inside the kernel (a signal) comes back here as a Standard_Failure.
    OCC_CATCH_SIGNALS
    double dFactor = 1.0;
    TopoDS_Shape udShape = readShape(strPath, udInput.readerPath(), udInput.global(), &dFactor);

    TopTools_IndexedMapOfShape mapFaces;
    TopExp::MapShapes(udShape, TopAbs_FACE, mapFaces);
    if (mapFaces.Extent() == 0)
      fail("'" + strPath + "' contains no faces");

    Bnd_Box udBox;
    BRepBndLib::Add(udShape, udBox);
    if (udBox.IsVoid())
      fail("'" + strPath + "' has no bounded geometry");
    const double dDiag = std::sqrt(udBox.SquareExtent());
    if (!std::isfinite(dDiag) || dDiag <= 0.0)
      fail("'" + strPath + "' has geometry of no usable size");

    udShape = sew(udShape, std::max(kSewingTolerance * dDiag, Precision::Confusion()));
    mapFaces.Clear();
    TopExp::MapShapes(udShape, TopAbs_FACE, mapFaces);

    // One thread: under the converter's address-space bound a worker thread that cannot
    // get its stack ends the process from inside the kernel, past any handler.
    BRepMesh_IncrementalMesh udMesher(udShape, kLinearDeflection * dDiag, Standard_False,
                                      kAngularDeflection, Standard_False);
    TriangleMesh udMesh = mergeFaces(collectFaces(mapFaces));
    if (udMesh.vTriangles.empty())
      fail("the faces of '" + strPath + "' could not be triangulated");
    if (dFactor != 1.0)
      for (auto& adP : udMesh.vNodes)
        for (double& d : adP)
          d *= dFactor;
    return udMesh;
  } catch (const Standard_OutOfMemory&) {
    throw std::bad_alloc();
  } catch (const Standard_Failure& e) {
    const char* pcMsg = e.GetMessageString();
    fail("reading '" + strPath +
         "' failed: " + (pcMsg && *pcMsg ? pcMsg : e.DynamicType()->Name()));
  }
}

} // namespace cadimport
