// Model and frame reading of HDF5 animation files, behind CFLHdf5Loader.
//
// The model tree is built from "MODEL_0"; each frame TIME_n mirrors it. Frame values
// are stored at the offsets that the result's fnUpdateOffset gave each entity, so a
// dataset with fewer columns than the model has entities leaves the missing ones at 0
// and one with more columns is read only as far as the model goes: nothing shifts and
// nothing is written past the frame.
//
// Counts read from the file are taken as the file gives them, as long as the file can
// describe them: what a dataset holds backs its columns once, the first time the
// dataset is met, and everything beyond that, over the whole model, is bounded by the
// file's size (kBytesPerUnbackedItem a piece). A count past that bound, or a model or
// frame group reached by a second link, refuses the file (FileLoaderError naming it),
// before anything is allocated from it.
//
// Numbered groups are visited through tables (one entry per group kind), so a new kind
// of group joins by one entry and one reader function.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "loaders/hdf5/hdf5_conventions.h"

namespace postdata {
class CADEntityCollection;
class CADFeModelColl;
class CADFePartColl;
class CADFeGasflowColl;
class CADFeRootCell;
class CADGeneric;
class CADSystemColl;
class CDAnimationData;
class CDGenericData;
struct SystemCounts;
} // namespace postdata

namespace postdatareader {
namespace hdf5 {

enum class FileKind { Unknown, Animation, CfdAmr, GasFlow, TimeHistory };

// Kind of a "TYPE" text; compared exactly, the terminating zero included.
FileKind fileKindOf(const std::string& type);

class Hdf5Reader {
public:
  explicit Hdf5Reader(Handle file, FileKind kind, std::string path);

  FileKind kind() const { return m_kind; }
  hid_t file() const { return m_file.get(); }

  // Builds the result of an animation, CFD AMR or gas-flow file. Throws only
  // std::bad_alloc; the caller owns the result.
  postdata::CDAnimationData* readAnimationModel();
  // Reads frame n = last + 1 into the result; the frame number or -1 at the end.
  int readNextFrame();
  int frameCount() const { return m_iFrameCount; }
  // After a frame failed: no further frame is read.
  void stopFrames() { m_bFramesStopped = true; }

  // A group kind visited by numbered groups while the model is read: the groups
  // KIND_1, KIND_2, ... inside a holder, announced by an integer attribute.
  struct ModelGroupKind {
    const char* pcWord;
    const char* pcCountAttribute; // null: visited without a count
    void (Hdf5Reader::*read)(hid_t group, postdata::CADEntityCollection& holder);
  };
  // A group kind visited while a frame is read: group KIND_j belongs to the holder's
  // child first + j - 1, where first is the holder's first child of the data type.
  struct FrameGroupKind {
    const char* pcWord;
    unsigned int uiChildDataType;
    void (Hdf5Reader::*read)(hid_t group, postdata::CADGeneric& entity);
    // Not 0: group KIND_j belongs to the holder's j-th child of this data type and
    // sub-type (the CFD collections follow the parts, which share their data type).
    unsigned int uiChildDataSubType = 0;
  };

private:
  // Segment counts of the belt and muscle groups of one system, by group number.
  struct SegmentRecord {
    std::vector<size_t> vuiBelts;
    std::vector<size_t> vuiMuscles;
  };

  int countFrames() const;
  void visitModelGroups(hid_t group, postdata::CADEntityCollection& holder,
                        const std::vector<ModelGroupKind>& kinds);
  void visitFrameGroups(hid_t group, postdata::CADEntityCollection& holder,
                        const std::vector<FrameGroupKind>& kinds);

  // Model
  void readSystem(hid_t group, const std::string& name, bool systemZero);
  void readRigidEntities(hid_t group, postdata::CADSystemColl& system,
                         postdata::SystemCounts& counts);
  void readGasFlowSystem(hid_t group);
  void readFeModel(hid_t group, postdata::CADEntityCollection& system);
  void readNodeContourNames(hid_t group, postdata::CADFeModelColl& model);
  void readPart(hid_t group, postdata::CADEntityCollection& model);
  void readWeld(hid_t group, postdata::CADEntityCollection& holder);
  void readAirbagChamber(hid_t group, postdata::CADEntityCollection& model);
  void readInflator(hid_t group, postdata::CADEntityCollection& chamber);
  void readJet(hid_t group, postdata::CADEntityCollection& inflator);
  void readMarker(hid_t group, postdata::CADEntityCollection& holder);
  void readJoint(hid_t group, postdata::CADEntityCollection& holder);
  // Columns of a dataset that the file can back, at most `limit`.
  size_t backedColumns(hid_t group, const char* dataset, size_t limit) const;
  // Upper bound of the items of a model that no dataset backs.
  size_t entityBound() const;
  // The columns a dataset backs for the first time (0 when it is absent or was met
  // before), at most `limit`.
  size_t freshColumns(hid_t group, const char* dataset, size_t limit);
  // Accepts `count` items of which `backed` are backed by a dataset met for the first
  // time; the rest is charged against the file. Throws FileLoaderError naming `what`
  // of `group` when the file cannot describe them.
  void charge(unsigned long long count, unsigned long long backed, const char* what, hid_t group);
  // Columns of a dataset that become items one each, at most `limit`: those it backs the
  // first time it is met, charged against the file when it was met before.
  size_t entityColumns(hid_t group, const char* dataset, const char* what, size_t limit);
  // Throws FileLoaderError when a group of the model is one read before, reached by a
  // second link.
  void enterGroup(hid_t group);

  // Frames
  void readAnimationFrame(hid_t time);
  void readGasFlowFrame(hid_t time);
  void readSystemFrame(hid_t group, int index);
  void readSegmentFrames(hid_t group, postdata::CADSystemColl& system, const char* kind,
                         const std::vector<postdata::CADGeneric*>& entities,
                         const std::vector<size_t>& segments, const char* dataset,
                         const char* fallback, unsigned int rows);
  void readFeModelFrame(hid_t group, postdata::CADGeneric& entity);
  void readNodeContours(hid_t group, postdata::CADFeModelColl& model);
  void readPartFrame(hid_t group, postdata::CADGeneric& entity);
  void refineElementContourNames(hid_t group, postdata::CADFePartColl& part);
  void readElementContours(hid_t group, postdata::CADFePartColl& part);
  void readWeldFrame(hid_t group, postdata::CADGeneric& entity);
  void readAirbagChamberFrame(hid_t group, postdata::CADGeneric& entity);
  void readInflatorFrame(hid_t group, postdata::CADGeneric& entity);
  void readJetFrame(hid_t group, postdata::CADGeneric& entity);
  // CFD adaptive-mesh groups (hdf5_cfd.cpp).
  void readCfdAmr(hid_t group, postdata::CADEntityCollection& model);
  void readCfdAmrFrameOf(hid_t group, postdata::CADGeneric& entity);
  void readCfdAmrFrame(hid_t group, postdata::CADFeGasflowColl& gas, postdata::CADFeRootCell* root);
  // Gas-flow FE models and their airbag chambers (hdf5_gasflow.cpp).
  void readGasFlowFeModel(hid_t group, postdata::CADEntityCollection& system);
  void readGasFlowChamber(hid_t group, postdata::CADEntityCollection& model);
  void readGasFlowFeModelFrame(hid_t group, postdata::CADGeneric& entity);
  void readGasFlowChamberFrame(hid_t group, postdata::CADGeneric& entity);
  // Stores `rows` values of each column of a float dataset at the frame offsets of the
  // entities (column k to entity k), never more than an entity holds. False when the
  // dataset exists but could not be read.
  bool storeColumns(hid_t group, const char* dataset, unsigned int rows,
                    const std::vector<postdata::CADGeneric*>& entities);
  // Integer values of the first row of a dataset, one per column, at most `limit`.
  std::vector<int> firstRow(hid_t group, const char* dataset, size_t limit);
  // count floats of the frame being read from offset on, null when they are not inside it.
  // An unfilled frame gets zeros where nothing was handed out before, unless the caller
  // writes all count floats (writesAll; it zeroes what it could not write).
  float* frameAt(unsigned int offset, unsigned int count, bool writesAll = false);
  void claimFrame(unsigned int begin, unsigned int end, bool zeroGaps);
  // Zeros every float of an unfilled frame that was never handed out.
  void zeroUnclaimed() noexcept;

  static const std::vector<ModelGroupKind> kSystemKinds;
  static const std::vector<ModelGroupKind> kFeModelKinds;
  static const std::vector<ModelGroupKind> kAirbagChamberKinds;
  static const std::vector<ModelGroupKind> kInflatorKinds;
  static const std::vector<ModelGroupKind> kGasFlowSystemKinds;
  static const std::vector<FrameGroupKind> kSystemFrameKinds;
  static const std::vector<FrameGroupKind> kFeModelFrameKinds;
  static const std::vector<FrameGroupKind> kAirbagChamberFrameKinds;
  static const std::vector<FrameGroupKind> kInflatorFrameKinds;
  static const std::vector<FrameGroupKind> kGasFlowSystemFrameKinds;
  static const std::vector<FrameGroupKind> kGasFlowFeModelFrameKinds;

  Handle m_file;
  FileKind m_kind;
  std::string m_strPath;
  unsigned long long m_ullFileSize = 0;
  // The open file's descriptor (-1 where the library reads it otherwise), asked once:
  // asking copies the file's access properties, which cost more than a small frame.
  int m_iFileDescriptor = -1;
  postdata::CDAnimationData* m_pudAnimation = nullptr;
  int m_iFrameCount = 0;
  int m_iCurrentFrame = 0;
  // Number of the system group being read (0 for the content of "MODEL_0").
  long long m_llSystemNumber = 0;
  long long m_llFeModelNumber = 0;
  std::map<const postdata::CADSystemColl*, SegmentRecord> m_mapSegments;
  VisitedObjects m_udGroups;            // model groups read
  VisitedObjects m_udBacking;           // datasets that backed a count
  unsigned long long m_ullUnbacked = 0; // items charged against the file
  // The stored frame being read, filled in place; values a frame does not give are 0.
  float* m_pfFrame = nullptr;
  unsigned int m_uiFrameFloats = 0;
  // Animation frames start unfilled, so no pass zeroes what the datasets overwrite; the
  // ranges handed out so far, merged: begin -> end.
  bool m_bFrameUnfilled = false;
  std::map<unsigned int, unsigned int> m_mapClaimed;
  std::vector<float> m_vfTable;
  std::vector<float> m_vfSlice; // slice block of the frame datasets, reused
  bool m_bFrameReadFailed = false;
  bool m_bFramesStopped = false;

public:
  // True when a dataset of the last frame existed but could not be read.
  bool frameReadFailed() const { return m_bFrameReadFailed; }
};

} // namespace hdf5
} // namespace postdatareader
