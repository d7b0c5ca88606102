// The model description of a kn3 file: counts, tables, FE models and the entity tree.
#include "loaders/kn3/kn3_internal.h"

#include <limits>
#include <string>
#include <vector>

namespace postdatareader {

using namespace kn3;

namespace {

// Entities a file may announce without holding a frame of them (a model written
// before its first frame); a few megabytes of entity objects at most.
constexpr long long kUnbackedEntities = 10000;

} // namespace

// False means the header or the counts were refused. Once the counts are stored the answer is
// true, even if the file ends within a later table, and rows that were not reached keep the
// defaults set by assign. The scanner must stand at the start of the file, and m_pudTotals and
// ctx.pudEntities must exist.
bool CFLKn3Loader::fnReadModelDescription(LoadContext& ctx) {
  TextScanner& s = *m_pudKn3File;
  std::string line;

  // A companion whose first line lacks its tag is only switched off; the model itself still loads,
  // without contour names.
  if (m_iCompanionActive) {
    std::string first;
    if (!m_pudCompanionFile->readLine(first, kLineBuffer) ||
        first.find(kCompanionTag) == std::string::npos)
      m_iCompanionActive = 0;
  }

  if (!s.readLine(line, kLineBuffer) || line.find(kKn3Tag) == std::string::npos)
    return false;
  // Two more header lines are read just to move past them, so that the next number is the first
  // count. A file that ends here fails at that count.
  s.readLine(line, kLineBuffer);
  s.readLine(line, kLineBuffer);

  int counts[16];
  for (int& c : counts) {
    if (!s.readInt(c))
      return false;
  }
  s.skipLine();

  TotalsKn3& t = *m_pudTotals;
  t.iEllipsoid = counts[0];
  t.iPlane3 = counts[1];
  t.iPlane4 = counts[2];
  t.iKelvin = counts[3];
  t.iBelt = counts[4];
  t.iMaxwell = counts[5];
  t.iMarker = counts[6];
  t.iAccelerometer = counts[7];
  // Added in 64 bits, because two int counts can exceed an int: 2,000,000,000 twice gives
  // 4,000,000,000, which the range test below refuses before the cast to t.iBody.
  long long bodies = static_cast<long long>(counts[9]) + counts[8];
  // The file's number is twice the number of joints, so 6 gives 3 rows in the joint table.
  t.iJoint = counts[10] / 2;
  t.iPoint = counts[11];
  t.iFemodel = counts[12];
  t.iCylinder = counts[13];
  t.iJet = counts[14];
  t.iMuscle = counts[15];

  long long sum = static_cast<long long>(t.iEllipsoid) + t.iPlane3 + t.iPlane4 + t.iKelvin +
                  t.iBelt + t.iMaxwell + t.iMarker + t.iAccelerometer + bodies + t.iJoint +
                  t.iPoint + t.iFemodel + t.iCylinder + t.iJet + t.iMuscle;
  if (sum < 0 || bodies > std::numeric_limits<int>::max() ||
      bodies < std::numeric_limits<int>::min())
    return false;
  t.iBody = static_cast<int>(bodies);

  // Every entity has values in each frame. Beyond a modest number, entities that one
  // frame could not even hold in the whole file are not believed.
  const RowCounts rows = rowCountsOf(t);
  // Up to 10000 entities pass without a look at the file size; from 10001 on, the file must be at
  // least as large as one minimal frame. This comes before the tables are sized from the counts.
  if (totalEntities(rows) > kUnbackedEntities &&
      static_cast<unsigned long long>(minimalFrameBytes(rows)) > s.size())
    return false;

  auto* counted = new postdata::SystemCounts();
  counted->iBodies = t.iBody;
  counted->iJoints = t.iJoint;
  counted->iEllipsoids = t.iEllipsoid;
  counted->iCylinders = t.iCylinder;
  counted->iPlanes = t.iPlane3 + t.iPlane4;
  counted->iMuscles = t.iMuscle;
  counted->iPointRestraints = t.iPoint;
  counted->iKelvinRestraints = t.iKelvin;
  counted->iMaxwellRestraints = t.iMaxwell;
  counted->iBelts = t.iBelt;
  counted->iAccelerometers = t.iAccelerometer;
  counted->iMarkers = t.iMarker;
  // The total takes in the jets but not the FE models, unlike the sum used for the check above.
  counted->iTotal =
      static_cast<int>(static_cast<long long>(t.iBody) + t.iJoint + t.iEllipsoid + t.iCylinder +
                       t.iPlane3 + t.iPlane4 + t.iMuscle + t.iPoint + t.iKelvin + t.iMaxwell +
                       t.iBelt + t.iAccelerometer + t.iMarker + t.iJet);
  ctx.pudEntities->fnSetSystemCounts(counted);

  // From here on a block the file does not hold ends the model description; the
  // result keeps what was read.
  m_viJointTypes.assign(static_cast<size_t>(rows.joint), -1);
  m_vafEllipsoidParams.assign(static_cast<size_t>(rows.ellipsoid), {0.0f, 0.0f, 0.0f, 0.0f});
  m_vafCylinderParams.assign(static_cast<size_t>(rows.cylinder), {0.0f, 0.0f, 0.0f, 0.0f});
  // Each joint row holds two integers and only the second, the type code, is kept. A row that
  // fails goes back to -1, which jointSubType turns into 0, meaning no entity.
  for (auto& type : m_viJointTypes) {
    int first = 0;
    if (!s.readInt(first) || !s.readInt(type)) {
      type = -1;
      return true;
    }
  }
  for (auto& params : m_vafEllipsoidParams) {
    if (readValues(s, params.data(), 4) != 4)
      return true;
  }
  for (auto& params : m_vafCylinderParams) {
    if (readValues(s, params.data(), 4) != 4)
      return true;
  }
  fnReadFeModels(ctx);
  return true;
}

// Reads, for each FE model, three numbers, the element groups and then one line per node. The
// scanner has no marker to find the next model by, so any unreadable or implausible value ends the
// whole reading; models and parts added up to then stay.
void CFLKn3Loader::fnReadFeModels(LoadContext& ctx) {
  TextScanner& s = *m_pudKn3File;
  CDAnimationData& anim = *ctx.pudAnimation;
  std::string word;

  for (int m = 1; m <= m_pudTotals->iFemodel; ++m) {
    int nodes = 0, groups = 0, partList = 0;
    if (!s.readInt(nodes) || !s.readInt(groups) || !s.readInt(partList))
      return;

    std::unique_ptr<CADFeModelColl> owned(new CADFeModelColl(
        ctx.pudEntities, numberedId("FEModel", m).c_str(), postdata::ENTITY_FE_MODEL,
        postdata::SUBTYPE_FE_MODEL, anim.fnGetCurrentFrame(), anim.fnGetReferenceFrame()));
    // The raw pointer stays valid after the move, since only the owning pointer changes place, not
    // the model. The reference to the entry below lasts until the next push_back into
    // m_vudFeModels, which is in the next round of the loop.
    CADFeModelColl* model = owned.get();
    ctx.vpudPendingModels.push_back(std::move(owned));
    m_vudFeModels.push_back(FeModelEntry());
    FeModelEntry& entry = m_vudFeModels.back();

    int flag = 0;
    // The companion holds one flag per model, in the same order, so it must be read even for a
    // model without contours. 1 stands for node contours, 2 for element contours and 3 for both.
    // If the flag can't be read, the companion is off for all later models too.
    if (m_iCompanionActive && !m_pudCompanionFile->readInt(flag)) {
      m_iCompanionActive = 0;
      flag = 0;
    }
    if (flag == 1 || flag == 3) {
      const auto& names =
          m_iCompanionKind == kContactContours ? kCntaniNodeContours : kFaiNodeContours;
      // Each name goes to the model and to the animation. The animation drops repeats, so two
      // models with the same twelve names still give it twelve.
      for (const char* name : names) {
        model->fnAddNodeContourString(name);
        anim.fnAddNodeContourString(name);
      }
    }
    const bool elementContours = flag == 2 || flag == 3;

    // Node lines follow the groups, each at least two characters long.
    if (nodes < 0 || groups < 0 || partList < 0 ||
        2ULL * static_cast<unsigned long long>(nodes) > bytesLeft(s))
      return;
    // Set only after the check against the remaining bytes: 1,000,000 nodes are accepted only if
    // at least 2,000,000 bytes are left.
    model->fnSetNoOfNodes(nodes);
    entry.iNoOfNodes = nodes;

    // A non-zero partList selects the long group layout: that many integers to pass over, then
    // groups with parts and elements. Zero selects the short one, where a group is a word line and
    // a number line and no part is created.
    if (partList != 0) {
      for (int k = 0; k < partList; ++k) {
        int ignored = 0;
        if (!s.readInt(ignored))
          return;
      }
      s.skipLine();
      for (int g = 0; g < groups; ++g) {
        if (!s.readWord(word, kLineBuffer - 1))
          return;
        s.skipLine();
        const ElementKind* kindOfElement = findElementKind(word);
        if (!kindOfElement)
          return; // an element type this reader does not know ends the description
        int parts = 0;
        if (!s.readInt(parts) || parts < 0)
          return;
        // One integer per part stands before the part data; it is not used, but must be consumed
        // to reach the first element count.
        for (int p = 0; p < parts; ++p) {
          int ignored = 0;
          if (!s.readInt(ignored))
            return;
        }
        for (int p = 1; p <= parts; ++p) {
          int elements = 0;
          if (!s.readInt(elements) || elements < 0)
            return;
          // With QUAD n is 4, so 100 elements need 2 * 5 * 100 = 1000 remaining bytes. The part is
          // created after this test, so a refused count leaves no empty part behind.
          const unsigned int n = kindOfElement->uiNodes;
          // n + 1 integers per element, each a digit and a separator at least.
          if (2ULL * (n + 1) * static_cast<unsigned long long>(elements) > bytesLeft(s))
            return;
          // Part numbers restart at 1 in each group, so FEPart_1 can occur more than once under
          // one model.
          CADFePartColl* part = addEntity<CADFePartColl>(
              model, nullptr, model, numberedId("FEPart", p).c_str(), postdata::ENTITY_FE_PART,
              postdata::SUBTYPE_FE_PART, anim.fnGetCurrentFrame(), anim.fnGetReferenceFrame());
          // The setter gets a writable, terminated copy, which keeps word intact for
          // elementContoursFor below.
          std::vector<char> typeName(word.begin(), word.end());
          typeName.push_back('\0');
          part->fnSetElemType(typeName.data());
          part->fnSetNrOfTop(n);
          part->fnSetNrOfElements(static_cast<unsigned int>(elements));
          part->fnSetElementType(kindOfElement->uiCode);
          if (elementContours) {
            if (const auto* names = elementContoursFor(word)) {
              for (const char* name : *names) {
                std::string copy(name);
                part->fnAddElementContourString(&copy[0]);
                anim.fnAddElementContourString(&copy[0]);
              }
            }
          }
          // Eight is the largest node count in kElementKinds. A kind with more nodes would need a
          // larger array here, or the loop below would write past its end.
          unsigned int topology[8];
          for (int e = 0; e < elements; ++e) {
            int id = 0;
            if (!s.readInt(id))
              return;
            for (unsigned int i = 0; i < n; ++i) {
              int node = 0;
              if (!s.readInt(node))
                return;
              topology[i] = static_cast<unsigned int>(node);
            }
            part->fnSetElementId(static_cast<unsigned int>(e), static_cast<unsigned int>(id));
            part->fnSetTopology(static_cast<unsigned int>(e), topology);
          }
        }
        s.skipLine();
      }
    } else {
      for (int g = 0; g < groups; ++g) {
        int ignored = 0;
        if (!s.readWord(word, kLineBuffer - 1))
          return;
        s.skipLine();
        if (!s.readInt(ignored))
          return;
        s.skipLine();
      }
    }

    // A node line gives one skipped character, then the id; the rest of the line is dropped.
    for (int k = 0; k < nodes; ++k) {
      s.get();
      int id = 0;
      if (!s.readInt(id))
        return;
      s.skipLine();
      model->fnSetNodeId(static_cast<unsigned int>(k), static_cast<unsigned int>(id));
    }
  }
}

// Runs once over the first frame with the context and a discarding sink, then returns to where it
// began so that the same frame can be read again for its values. The scanner must stand at the
// start of a frame, because the frame time is read first.
void CFLKn3Loader::fnBuildEntities(LoadContext& ctx) {
  TextScanner& s = *m_pudKn3File;
  const uint64_t start = s.tell();
  std::string timeLine;
  float time = 0.0f;
  readFrameTime(s, time, timeLine);
  FrameSink discard;
  fnReadFrameValues(discard, &ctx);
  s.seek(start);
}

} // namespace postdatareader
