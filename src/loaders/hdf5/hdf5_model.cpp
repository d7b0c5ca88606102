// Model reading of HDF5 animation and gas-flow files: systems, rigid-body entities,
// FE models with straps, parts, welds, airbag chambers, inflators, jets and joints.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "loaders/file_loader.h"
#include "loaders/hdf5/hdf5_reader.h"
#include "result_model/animation_data.h"
#include "result_model/entity.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"

namespace postdatareader {
namespace hdf5 {

using postdata::CADEntityCollection;
using postdata::CADEntityData;
using postdata::CADFeModelColl;
using postdata::CADFePartColl;
using postdata::CADGeneric;
using postdata::CADGeometryED;
using postdata::CADSystemColl;
using postdata::CDAnimationData;
using postdata::SystemCounts;

namespace {

const char* const kModelGroup = "MODEL_0";

// Items of a model that no dataset backs (nodes, elements, straps) may take this many
// bytes of file each: a count far past that describes no model of this file's size.
constexpr unsigned long long kBytesPerUnbackedItem = 8;
// Below that, every file may describe this many.
constexpr unsigned long long kMinUnbackedItems = 64;

// Translates the ELMTYP keyword of a part into the element code and node count that readPart sets
// on it.
struct ElementKind {
  const char* pcName;
  unsigned int uiCode;
  // Also the number of TOPOLOGY rows readPart takes; with fewer rows in the dataset the topology
  // is not read.
  unsigned int uiNodes;
};

// Keywords can share a code, as MEM3, SHELL3 and TRIANG share 41. The node count must come from
// this table and not from the digit in the keyword: BEAM2 has 3 nodes and SOLID1 has 8.
const ElementKind kElementKinds[] = {
    {"MASS1", 38, 1},  {"BEAM2", 37, 3},  {"TRUSS2", 36, 2}, {"USERL2", 36, 2}, {"MEM3", 41, 3},
    {"MEM3NL", 41, 3}, {"USERP3", 41, 3}, {"SHELL3", 41, 3}, {"TRIANG", 41, 3}, {"USERP4", 39, 4},
    {"MEM4", 39, 4},   {"QUAD", 39, 4},   {"MEM4NL", 39, 4}, {"SHELL4", 39, 4}, {"INTFC4", 39, 4},
    {"SHELL6", 42, 6}, {"FACET6", 42, 6}, {"SOLID1", 35, 8}, {"SOLID8", 35, 8}, {"USERV8", 35, 8},
    {"SOLID4", 40, 4},
};

// Ignores case, so "shell4" finds SHELL4. The result points into the static table and must not be
// freed; null means an unknown keyword.
const ElementKind* findElementKind(const std::string& name) {
  for (const ElementKind& kind : kElementKinds) {
    if (strcasecmp(name.c_str(), kind.pcName) == 0)
      return &kind;
  }
  return nullptr;
}

// How a rigid-body group becomes entities.
enum class Shape { Plain, Belt, Joint, Surface, Muscle };

// One row of the table that drives readRigidEntities: which groups to visit, which counter belongs
// to them, and which type codes and class their entities get.
struct RigidKind {
  const char* pcWord;
  // A pointer to a member, so that one loop can test and correct the counter of whichever kind it
  // is handling.
  int SystemCounts::*piCount;
  unsigned int uiType;
  // Stays 0 for JOINT, where readJoint works out the sub type from the group's TYPE text instead.
  unsigned int uiSubType;
  Shape eShape;
};

// In the order the groups are visited and the entities stand in the system.
const RigidKind kRigidKinds[] = {
    {"BODY", &SystemCounts::iBodies, 1, 1, Shape::Plain},
    {"RESTRAINT.CARDAN", &SystemCounts::iCardanRestraints, 8, 68, Shape::Plain},
    {"RESTRAINT.POINT", &SystemCounts::iPointRestraints, 8, 72, Shape::Plain},
    {"RESTRAINT.FLEX_TOR", &SystemCounts::iFlexTorRestraints, 8, 69, Shape::Plain},
    {"RESTRAINT.KELVIN", &SystemCounts::iKelvinRestraints, 8, 70, Shape::Plain},
    {"RESTRAINT.MAXWELL", &SystemCounts::iMaxwellRestraints, 8, 71, Shape::Plain},
    {"BELT", &SystemCounts::iBelts, 8, 67, Shape::Belt},
    {"ACCELEROMETER", &SystemCounts::iAccelerometers, 6, 26, Shape::Plain},
    {"JOINT", &SystemCounts::iJoints, 7, 0, Shape::Joint},
    {"SURFACE.ELLIPSOID", &SystemCounts::iEllipsoids, 5, 25, Shape::Surface},
    {"SURFACE.CYLINDER", &SystemCounts::iCylinders, 5, 22, Shape::Surface},
    {"SURFACE.PLANE", &SystemCounts::iPlanes, 5, 24, Shape::Plain},
    {"MUSCLE", &SystemCounts::iMuscles, 5, 23, Shape::Muscle},
    {"SENSOR.BODY", &SystemCounts::iBodySensors, 9, 73, Shape::Plain},
    {"SENSOR.BODY_REL", &SystemCounts::iRelBodySensors, 9, 74, Shape::Plain},
    {"SENSOR.SURFACE_DIST", &SystemCounts::iSurfaceDistSensors, 9, 75, Shape::Plain},
    {"MARKER", &SystemCounts::iMarkers, 2, 2, Shape::Plain},
};

// The count attributes in the order they are read.
const std::pair<const char*, int SystemCounts::*> kCountAttributes[] = {
    {"NR_BODY", &SystemCounts::iBodies},
    {"NR_CARDAN", &SystemCounts::iCardanRestraints},
    {"NR_POINT", &SystemCounts::iPointRestraints},
    {"NR_FLEX_TOR", &SystemCounts::iFlexTorRestraints},
    {"NR_KELVIN", &SystemCounts::iKelvinRestraints},
    {"NR_MAXWELL", &SystemCounts::iMaxwellRestraints},
    {"NR_BELT", &SystemCounts::iBelts},
    {"NR_ACCELEROMETER", &SystemCounts::iAccelerometers},
    {"NR_JOINT", &SystemCounts::iJoints},
    {"NR_ELLIPSOID", &SystemCounts::iEllipsoids},
    {"NR_CYLINDER", &SystemCounts::iCylinders},
    {"NR_PLANE", &SystemCounts::iPlanes},
    {"NR_MUSCLE", &SystemCounts::iMuscles},
    {"NR_SENSOR.BODY", &SystemCounts::iBodySensors},
    {"NR_SENSOR.BODY_REL", &SystemCounts::iRelBodySensors},
    {"NR_SENSOR.SURFACE_DIST", &SystemCounts::iSurfaceDistSensors},
    {"NR_MARKER", &SystemCounts::iMarkers},
};

std::string idOf(hid_t group) { return readTextAttribute(group, "ID"); }

// Counts add up without overflow: a sum beyond the int range stays at its end.
int addClamped(int a, long long b) {
  // Adding in long long keeps the sum exact before it is clamped: 2147483647 + 1 is 2147483648
  // there and comes back as 2147483647.
  const long long sum = static_cast<long long>(a) + b;
  return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

// Adds a child to its holder; the holder owns it from then on.
template <class T> T* adopt(CADEntityCollection& holder, std::unique_ptr<T> child) {
  // The plain pointer has to be taken before release() empties the unique_ptr. Callers go on
  // filling the child through it without owning it.
  T* raw = child.get();
  holder.fnAddEntityData(child.release());
  return raw;
}

} // namespace

// The match is exact, including case. Unknown makes fnLoadModel give up with FL_ERR_WRONG_FORMAT
// before a reader is built.
FileKind fileKindOf(const std::string& type) {
  if (type == "KALVOR_ANIMATION")
    return FileKind::Animation;
  if (type == "KALVOR_CFD_AMR")
    return FileKind::CfdAmr;
  if (type == "KALVOR_GASFLOW")
    return FileKind::GasFlow;
  if (type == "KALVOR_TIME_HISTORY")
    return FileKind::TimeHistory;
  return FileKind::Unknown;
}

// Systems hold FE models (not system 0) and weld groups, in this order.
const std::vector<Hdf5Reader::ModelGroupKind> Hdf5Reader::kSystemKinds = {
    {"FE_MODEL", "NR_FE_MODEL", &Hdf5Reader::readFeModel},
    {"WELD", "NR_WELD", &Hdf5Reader::readWeld},
};

// An FE model's groups after its straps and nodes; CFD groups join at the end.
const std::vector<Hdf5Reader::ModelGroupKind> Hdf5Reader::kFeModelKinds = {
    {"PART", "NR_PART", &Hdf5Reader::readPart},
    {"WELD", "NR_WELD", &Hdf5Reader::readWeld},
    {"AIRBAG_CHAMBER", "NR_AIRBAG_CHAMBER", &Hdf5Reader::readAirbagChamber},
    {"JOINT", "NR_JOINT", &Hdf5Reader::readJoint},
    {"CFD_AMR", "NR_CFD_AMR", &Hdf5Reader::readCfdAmr},
};

// Tables like this one nest the reading: visitModelGroups applies this one to a chamber,
// readInflator applies kInflatorKinds to each inflator, and table order becomes the order of the
// children.
const std::vector<Hdf5Reader::ModelGroupKind> Hdf5Reader::kAirbagChamberKinds = {
    {"INFLATOR", "NR_INFLATOR", &Hdf5Reader::readInflator},
    {"MARKER", "NR_MARKER", &Hdf5Reader::readMarker},
};

const std::vector<Hdf5Reader::ModelGroupKind> Hdf5Reader::kInflatorKinds = {
    {"JET", "NR_JET", &Hdf5Reader::readJet},
};

// The FE models of gas-flow systems are read by the gas-flow chamber reader, which
// joins here with its "FE_MODEL" entry.
const std::vector<Hdf5Reader::ModelGroupKind> Hdf5Reader::kGasFlowSystemKinds = {
    {"FE_MODEL", nullptr, &Hdf5Reader::readGasFlowFeModel},
};

// The size and the descriptor are taken from m_file because the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so m_file must be declared
// ahead of both.
Hdf5Reader::Hdf5Reader(Handle file, FileKind kind, std::string path)
    : m_file(std::move(file)), m_kind(kind), m_strPath(std::move(path)),
      m_ullFileSize(fileSize(m_file.get())), m_iFileDescriptor(fileDescriptor(m_file.get())) {}

void Hdf5Reader::visitModelGroups(hid_t group, CADEntityCollection& holder,
                                  const std::vector<ModelGroupKind>& kinds) {
  for (const ModelGroupKind& kind : kinds) {
    if (kind.pcCountAttribute != nullptr && readIntAttribute(group, kind.pcCountAttribute) == 0)
      continue;
    visitNumbered(group, kind.pcWord, [&](hid_t child, long long) {
      enterGroup(child);
      (this->*kind.read)(child, holder);
    });
  }
}

int Hdf5Reader::countFrames() const {
  // One frame group reached by many links would be a frame of the whole model per link.
  VisitedObjects frames;
  int count = 0;
  visitNumbered(m_file.get(), "TIME", [&](hid_t time, long long) {
    if (!frames.firstVisit(time))
      refuseSecondLink(time);
    ++count;
  });
  return count;
}

void Hdf5Reader::enterGroup(hid_t group) {
  if (!m_udGroups.firstVisit(group))
    refuseSecondLink(group);
}

size_t Hdf5Reader::entityBound() const {
  return static_cast<size_t>(
      std::max<unsigned long long>(m_ullFileSize / kBytesPerUnbackedItem, kMinUnbackedItems));
}

size_t Hdf5Reader::freshColumns(hid_t group, const char* dataset, size_t limit) {
  Matrix matrix;
  if (!matrix.open(group, dataset) || !m_udBacking.firstVisit(matrix.id()))
    return 0;
  const hsize_t columns = matrix.backedColumns();
  return columns < limit ? static_cast<size_t>(columns) : limit;
}

void Hdf5Reader::charge(unsigned long long count, unsigned long long backed, const char* what,
                        hid_t group) {
  if (count <= backed)
    return;
  const unsigned long long bound = entityBound();
  const unsigned long long rest = count - backed;
  if (m_ullUnbacked <= bound && rest <= bound - m_ullUnbacked) {
    m_ullUnbacked += rest;
    return;
  }
  throw FileLoaderError("The count \"" + std::string(what) + "\" " + std::to_string(count) +
                        " of \"" + objectName(group) + "\" is more than a file of " +
                        std::to_string(m_ullFileSize) +
                        " bytes can describe; the file is refused.");
}

size_t Hdf5Reader::entityColumns(hid_t group, const char* dataset, const char* what, size_t limit) {
  Matrix matrix;
  if (!matrix.open(group, dataset))
    return 0;
  const bool fresh = m_udBacking.firstVisit(matrix.id());
  const hsize_t columns = std::min<hsize_t>(matrix.backedColumns(), limit);
  charge(columns, fresh ? columns : 0, what, group);
  return static_cast<size_t>(columns);
}

// Gives 0 for a dataset that cannot be opened, otherwise its backed columns up to the limit. The
// comparison comes before the cast, so a column number too large for size_t is not cut off.
size_t Hdf5Reader::backedColumns(hid_t group, const char* dataset, size_t limit) const {
  Matrix matrix;
  if (!matrix.open(group, dataset))
    return 0;
  const hsize_t columns = matrix.backedColumns();
  return columns < limit ? static_cast<size_t>(columns) : limit;
}

CDAnimationData* Hdf5Reader::readAnimationModel() {
  const bool gasFlow = m_kind == FileKind::GasFlow;
  auto result = std::make_unique<CDAnimationData>(m_strPath.c_str(),
                                                  gasFlow ? postdata::FILE_DATATYPE_GASFLOW
                                                          : postdata::FILE_DATATYPE_ANIMATION);
  m_pudAnimation = result.get();
  m_iFrameCount = countFrames();
  result->fnSetNoOfFrames(m_iFrameCount);

  Handle model = openGroup(m_file.get(), kModelGroup);
  if (model) {
    readTextAttribute(model.get(), "TYPE");
    std::string text = readTextAttribute(model.get(), "VERSION");
    result->fnSetVersionOfModel(text.data());
    text = readTextAttribute(model.get(), "RUNID0");
    result->fnSetRunID0OfModel(text.data());
    text = readTextAttribute(model.get(), "RUNID1");
    result->fnSetRunID1OfModel(text.data());
    text = readTextAttribute(model.get(), "RUNID2");
    result->fnSetRunID2OfModel(text.data());
    enterGroup(model.get());
    if (gasFlow) {
      visitNumbered(model.get(), "SYSTEM", [&](hid_t group, long long number) {
        enterGroup(group);
        m_llSystemNumber = number;
        readGasFlowSystem(group);
      });
    } else {
      readSystem(model.get(), "SYSTEM_0", true);
      if (readIntAttribute(model.get(), "NR_SYSTEM") != 0) {
        visitNumbered(model.get(), "SYSTEM", [&](hid_t group, long long number) {
          enterGroup(group);
          m_llSystemNumber = number;
          readSystem(group, idOf(group), false);
        });
      }
    }
  }
  m_iCurrentFrame = 0;
  return result.release();
}

// Unlike readSystem, this reads no counts and no rigid-body entities, only the FE models. The
// system joins the animation once they are complete, and its map is built last.
void Hdf5Reader::readGasFlowSystem(hid_t group) {
  CDAnimationData& result = *m_pudAnimation;
  auto system =
      std::make_unique<CADSystemColl>(nullptr, idOf(group).c_str(), 19, 19,
                                      result.fnGetCurrentFrame(), result.fnGetReferenceFrame());
  visitModelGroups(group, *system, kGasFlowSystemKinds);
  CADSystemColl* raw = system.release();
  result.fnAddGenericEntity(raw);
  raw->fnCreateMap();
}

void Hdf5Reader::readSystem(hid_t group, const std::string& name, bool systemZero) {
  CDAnimationData& result = *m_pudAnimation;
  if (systemZero)
    m_llSystemNumber = 0;
  auto system = std::make_unique<CADSystemColl>(
      nullptr, name.c_str(), 19, 19, result.fnGetCurrentFrame(), result.fnGetReferenceFrame());
  auto counts = std::make_unique<SystemCounts>();
  for (const auto& attribute : kCountAttributes) {
    const int value = readIntAttribute(group, attribute.first);
    (*counts).*(attribute.second) = value;
    counts->iTotal = addClamped(counts->iTotal, value);
  }
  SystemCounts* record = counts.get();
  system->fnSetSystemCounts(counts.release());
  if (record->iTotal != 0)
    readRigidEntities(group, *system, *record);
  for (const ModelGroupKind& kind : kSystemKinds) {
    // System 0 is the model group itself and holds no FE models.
    if (systemZero && kind.read == &Hdf5Reader::readFeModel)
      continue;
    if (readIntAttribute(group, kind.pcCountAttribute) == 0)
      continue;
    m_llFeModelNumber = 0;
    visitNumbered(group, kind.pcWord, [&](hid_t child, long long number) {
      enterGroup(child);
      m_llFeModelNumber = number;
      (this->*kind.read)(child, *system);
    });
  }
  CADSystemColl* raw = system.release();
  result.fnAddGenericEntity(raw);
  raw->fnCreateMap();
}

void Hdf5Reader::readRigidEntities(hid_t group, CADSystemColl& system, SystemCounts& counts) {
  CDAnimationData& result = *m_pudAnimation;
  SegmentRecord& segments = m_mapSegments[&system];
  for (const RigidKind& kind : kRigidKinds) {
    int& count = counts.*(kind.piCount);
    if (count == 0)
      continue;
    const bool segmented = kind.eShape == Shape::Belt || kind.eShape == Shape::Muscle;
    if (segmented) {
      counts.iTotal = addClamped(counts.iTotal, -static_cast<long long>(count));
      count = 0;
    }
    visitNumbered(group, kind.pcWord, [&](hid_t child, long long) {
      enterGroup(child);
      const std::string id = idOf(child);
      switch (kind.eShape) {
      case Shape::Plain:
        adopt(system, std::make_unique<CADEntityData>(&system, id.c_str(), kind.uiType,
                                                      kind.uiSubType, result.fnGetCurrentFrame(),
                                                      result.fnGetReferenceFrame()));
        break;
      case Shape::Joint:
        readJoint(child, system);
        break;
      case Shape::Surface: {
        CADGeometryED* surface =
            adopt(system, std::make_unique<CADGeometryED>(
                              &system, id.c_str(), kind.uiType, kind.uiSubType,
                              result.fnGetCurrentFrame(), result.fnGetReferenceFrame()));
        Matrix geometry;
        if (geometry.open(child, "POS_ORI_SAX_DEG") && geometry.rows() >= 1 &&
            geometry.columns() >= 11) {
          std::vector<float> dimension(4);
          if (geometry.read(1, 7, 4, H5T_NATIVE_FLOAT, dimension.data()))
            surface->fnSetDimension(dimension);
        }
        break;
      }
      case Shape::Belt:
      case Shape::Muscle: {
        const char* dataset = kind.eShape == Shape::Belt ? "SEGMENTS" : "SEGMENTS_DIAM";
        const size_t columns = entityColumns(child, dataset, dataset, entityBound());
        for (size_t k = 0; k < columns; ++k) {
          if (kind.eShape == Shape::Belt)
            adopt(system, std::make_unique<CADEntityData>(
                              &system, id.c_str(), kind.uiType, kind.uiSubType,
                              result.fnGetCurrentFrame(), result.fnGetReferenceFrame()));
          else
            adopt(system, std::make_unique<CADGeometryED>(
                              &system, id.c_str(), kind.uiType, kind.uiSubType,
                              result.fnGetCurrentFrame(), result.fnGetReferenceFrame()));
        }
        (kind.eShape == Shape::Belt ? segments.vuiBelts : segments.vuiMuscles).push_back(columns);
        const long long added = static_cast<long long>(std::min<size_t>(columns, INT_MAX));
        count = addClamped(count, added);
        counts.iTotal = addClamped(counts.iTotal, added);
        break;
      }
      }
    });
  }
}

void Hdf5Reader::readFeModel(hid_t group, CADEntityCollection& system) {
  CDAnimationData& result = *m_pudAnimation;
  CADFeModelColl* model =
      adopt(system, std::make_unique<CADFeModelColl>(&system, idOf(group).c_str(), 10, 10,
                                                     result.fnGetCurrentFrame(),
                                                     result.fnGetReferenceFrame()));
  const int straps = readIntAttribute(group, "NR_STRAP");
  const size_t strapCount = straps > 0 ? static_cast<size_t>(straps) : 0;
  charge(strapCount, 0, "NR_STRAP", group);
  for (size_t k = 1; k <= strapCount; ++k) {
    adopt(*model, std::make_unique<postdata::CADFailureED>(model, std::to_string(k).c_str(), 13, 13,
                                                           result.fnGetCurrentFrame(),
                                                           result.fnGetReferenceFrame()));
  }
  const int nodes = readIntAttribute(group, "NR_NODE");
  if (nodes > 0) {
    // The node identifiers or the first frame's coordinates back the node count; what
    // neither backs is charged against the file.
    const size_t count = static_cast<size_t>(nodes);
    size_t backed = freshColumns(group, "NODE_ID", count);
    Handle time = openGroup(m_file.get(), "TIME_1");
    Handle systemFrame = m_llSystemNumber == 0 || !time
                             ? Handle()
                             : openGroup(time.get(), numberedName("SYSTEM", m_llSystemNumber));
    Handle modelFrame =
        systemFrame ? openGroup(systemFrame.get(), numberedName("FE_MODEL", m_llFeModelNumber))
                    : Handle();
    if (modelFrame)
      backed = std::max(backed, freshColumns(modelFrame.get(), "COORDINATES", count));
    charge(count, backed, "NR_NODE", group);
    model->fnSetNoOfNodes(nodes);
    Matrix ids;
    if (ids.open(group, "NODE_ID") && ids.rows() >= 1) {
      const hsize_t given = std::min<hsize_t>(ids.columns(), count);
      // Slice by slice straight into the model's identifiers (an int's bits are its
      // unsigned identifier); a failed slice and those after it stay 0.
      unsigned int* target = model->fnGetNodeIdPointer();
      const hsize_t width = Matrix::sliceWidth(1, given);
      for (hsize_t first = 0; target != nullptr && first < given; first += width) {
        const hsize_t n = std::min(width, given - first);
        if (!ids.read(1, first, n, H5T_NATIVE_INT, target + first)) {
          std::fill(target + first, target + first + n, 0u);
          break;
        }
      }
    }
    readNodeContourNames(group, *model);
  }
  visitModelGroups(group, *model, kFeModelKinds);
  model->fnCreateMap();
}

// Turns each name into the names of its components and adds them to both the model and the
// animation, in the same order.
void Hdf5Reader::readNodeContourNames(hid_t group, CADFeModelColl& model) {
  const int count = readIntAttribute(group, "CONTOUR_INFO");
  if (count <= 0)
    return;
  for (const std::string& name : readNames(group, "CONTOUR_INFO", static_cast<size_t>(count))) {
    // Only names with a blank or tab in them are expanded; a single word or an empty name adds
    // nothing.
    if (name.empty() || name.find_first_of(" \t") == std::string::npos)
      continue;
    std::vector<std::string> derived;
    // These give nine names: the plain one with X, Y and Z, then the three with "Normal " in
    // front, then the three with "Shear ". All axes of one prefix come before the next prefix.
    if (name.find("contact stresses") != std::string::npos) {
      for (const char* prefix : {"", "Normal ", "Shear "})
        for (const char* axis : {" X", " Y", " Z"})
          derived.push_back(prefix + name + axis);
    } else {
      for (const char* axis : {" X", " Y", " Z"})
        derived.push_back(name + axis);
    }
    for (const std::string& text : derived) {
      model.fnAddNodeContourString(text);
      m_pudAnimation->fnAddNodeContourString(text);
    }
  }
}

void Hdf5Reader::readPart(hid_t group, CADEntityCollection& holder) {
  CDAnimationData& result = *m_pudAnimation;
  const int elements = readIntAttribute(group, "NR_ELEM");
  if (elements < 1)
    return;
  // The identifiers or the topology back the element count; what neither backs is
  // charged against the file. Elements without an identifier in the file keep 0.
  const size_t count = static_cast<size_t>(elements);
  const size_t idColumns = freshColumns(group, "ELEMENT_ID", count);
  charge(count, std::max(idColumns, freshColumns(group, "TOPOLOGY", count)), "NR_ELEM", group);
  std::vector<int> ids = readIntRow(group, "ELEMENT_ID", count);

  CADFePartColl* part =
      adopt(holder, std::make_unique<CADFePartColl>(&holder, idOf(group).c_str(), 11, 11,
                                                    result.fnGetCurrentFrame(),
                                                    result.fnGetReferenceFrame()));
  const ElementKind* kind = findElementKind(readTextAttribute(group, "ELMTYP"));
  if (kind == nullptr)
    return;
  part->fnSetElementType(kind->uiCode);
  part->fnSetNrOfElements(static_cast<unsigned int>(count));
  part->fnSetNrOfTop(kind->uiNodes);
  for (size_t e = 0; e < ids.size(); ++e)
    part->fnSetElementId(static_cast<unsigned int>(e), static_cast<unsigned int>(ids[e]));

  Matrix topology;
  if (count > 0 && topology.open(group, "TOPOLOGY") && topology.rows() >= kind->uiNodes) {
    const hsize_t rows = kind->uiNodes;
    const hsize_t columns = std::min<hsize_t>(topology.columns(), count);
    std::vector<unsigned int> nodes(rows);
    topology.forEachSlice<int>(
        rows, columns, H5T_NATIVE_INT, [&](hsize_t first, hsize_t n, const int* block) {
          for (hsize_t k = 0; k < n; ++k) {
            for (hsize_t r = 0; r < rows; ++r)
              nodes[r] = static_cast<unsigned int>(block[r * n + k]);
            part->fnSetTopology(static_cast<unsigned int>(first + k), nodes.data());
          }
        });
  }
  const int contours = readIntAttribute(group, "CONTOUR_INFO");
  if (contours > 0) {
    for (std::string name : readNames(group, "CONTOUR_INFO", static_cast<size_t>(contours)))
      part->fnAddElementContourString(name.data());
  }
  part->fnCreateMap();
}

void Hdf5Reader::readWeld(hid_t group, CADEntityCollection& holder) {
  CDAnimationData& result = *m_pudAnimation;
  const int type = readIntAttribute(group, "TYPE");
  auto* welds = adopt(holder, std::make_unique<postdata::CADFeWeldColl>(
                                  &holder, "Weld", 14, 14, result.fnGetCurrentFrame(),
                                  result.fnGetReferenceFrame()));
  if (type == 2 || type == 3) {
    const size_t columns = entityColumns(group, "POSITION", "POSITION", entityBound());
    for (size_t k = 0; k < columns; ++k) {
      // The entry's parent is the holder of the weld group, not the weld collection.
      adopt(*welds, std::make_unique<postdata::CADFailureED>(
                        &holder, "Weld", 14, type == 2 ? 43u : 44u, result.fnGetCurrentFrame(),
                        result.fnGetReferenceFrame()));
    }
  }
  welds->fnCreateMap();
}

// Adds the chamber to the model first, then lets kAirbagChamberKinds fill it with inflators and
// markers, and builds the map once they are in.
void Hdf5Reader::readAirbagChamber(hid_t group, CADEntityCollection& model) {
  CDAnimationData& result = *m_pudAnimation;
  auto* chamber = adopt(model, std::make_unique<postdata::CADFeAirBagColl>(
                                   &model, idOf(group).c_str(), 17, 17, result.fnGetCurrentFrame(),
                                   result.fnGetReferenceFrame()));
  visitModelGroups(group, *chamber, kAirbagChamberKinds);
  chamber->fnCreateMap();
}

// The next level down: the inflator is the holder passed to readJet, so its jets become its own
// children and not the chamber's.
void Hdf5Reader::readInflator(hid_t group, CADEntityCollection& chamber) {
  CDAnimationData& result = *m_pudAnimation;
  auto* inflator = adopt(chamber, std::make_unique<postdata::CADFeInflatorColl>(
                                      &chamber, idOf(group).c_str(), 18, 18,
                                      result.fnGetCurrentFrame(), result.fnGetReferenceFrame()));
  visitModelGroups(group, *inflator, kInflatorKinds);
  inflator->fnCreateMap();
}

// The datasets present decide the sub type: RADIUS gives 34, otherwise DIMENSION gives 33. RADIUS
// wins when both exist, and with neither no jet is created.
void Hdf5Reader::readJet(hid_t group, CADEntityCollection& inflator) {
  CDAnimationData& result = *m_pudAnimation;
  unsigned int subType = 0;
  if (hasDataset(group, "RADIUS"))
    subType = 34;
  else if (hasDataset(group, "DIMENSION"))
    subType = 33;
  if (subType == 0)
    return;
  adopt(inflator,
        std::make_unique<CADGeometryED>(&inflator, idOf(group).c_str(), 12, subType,
                                        result.fnGetCurrentFrame(), result.fnGetReferenceFrame()));
}

// Uses the same type codes as the MARKER row of kRigidKinds, so markers of a chamber and of a
// system look alike to code that goes by type.
void Hdf5Reader::readMarker(hid_t group, CADEntityCollection& holder) {
  CDAnimationData& result = *m_pudAnimation;
  adopt(holder,
        std::make_unique<CADEntityData>(&holder, idOf(group).c_str(), 2, 2,
                                        result.fnGetCurrentFrame(), result.fnGetReferenceFrame()));
}

// Serves both callers, the rigid-body joints of a system and the joints of an FE model; the holder
// decides where the entity goes. A TYPE keyword that yields sub type 0 creates no entity.
void Hdf5Reader::readJoint(hid_t group, CADEntityCollection& holder) {
  CDAnimationData& result = *m_pudAnimation;
  const unsigned int subType =
      postdata::fnJointSubTypeFromKeyword(readTextAttribute(group, "TYPE"));
  if (subType == 0)
    return;
  adopt(holder,
        std::make_unique<CADEntityData>(&holder, idOf(group).c_str(), 7, subType,
                                        result.fnGetCurrentFrame(), result.fnGetReferenceFrame()));
}

} // namespace hdf5
} // namespace postdatareader
