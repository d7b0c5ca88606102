// Frames of a kn3 file: counting them and reading their values into the result.
#include "loaders/kn3/companion_check.h"
#include "loaders/kn3/kn3_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace postdatareader {

using namespace kn3;

namespace kn3 {

// A position at or past the end answers 0, since the unsigned subtraction would otherwise wrap to
// a huge number.
uint64_t bytesLeft(const TextScanner& s) {
  uint64_t size = s.size();
  uint64_t pos = s.tell();
  return pos < size ? size - pos : 0;
}

// Reads n reals into out. A value that cannot be read becomes 0 and the read goes on
// where the C library would; answers the number of values actually read.
size_t readValues(TextScanner& s, float* out, size_t n) {
  // The batch read stops at the first bad value and the loop goes on singly from there. With n = 4
  // and only the third value unreadable, out[2] becomes 0 and the answer is 3, so only an answer
  // of n means that nothing was replaced.
  size_t got = s.readFloats(out, n);
  size_t ok = got;
  for (size_t i = got; i < n; ++i) {
    if (s.eof()) {
      std::fill(out + i, out + n, 0.0f);
      break;
    }
    if (s.readFloat(out[i]))
      ++ok;
    else
      out[i] = 0.0f;
  }
  return ok;
}

// A time line whose remainder is a word rather than a number is a title line.
bool isTitleRest(const std::string& rest) {
  // A rest of "0.5" is a number and an empty rest holds no word, so neither makes a title line; a
  // rest of "run" does.
  const std::string_view word = postdata::io::trimLeft(rest);
  if (word.empty())
    return false;
  TextScanner probe;
  probe.openMemory(word.data(), word.size());
  float value = 0.0f;
  return !probe.readFloat(value);
}

// Reads the time that opens a frame, passing over a title line; false when no time
// can be read.
bool readFrameTime(TextScanner& s, float& time, std::string& line) {
  // A title line may itself begin with a number: for "3 run" the 3 is discarded and the time is
  // taken from the following line. The rest of the time line is consumed too, which leaves the
  // scanner at the first row of the frame.
  if (!s.readFloat(time))
    return false;
  s.readLine(line, kLineBuffer);
  if (isTitleRest(line)) {
    if (!s.readFloat(time))
      return false;
    s.readLine(line, kLineBuffer);
  }
  return true;
}

// The initializer is positional, so its order must match the members of RowCounts.
RowCounts rowCountsOf(const TotalsKn3& t) {
  auto c = [](int v) { return v > 0 ? static_cast<long long>(v) : 0LL; };
  return {c(t.iEllipsoid), c(t.iCylinder), c(t.iPlane3), c(t.iPlane4),        c(t.iKelvin),
          c(t.iBelt),      c(t.iMaxwell),  c(t.iMarker), c(t.iAccelerometer), c(t.iBody),
          c(t.iJoint),     c(t.iPoint),    c(t.iJet),    c(t.iMuscle)};
}

// Smallest number of bytes one frame of these entities takes in a file: every value
// needs a character and a separator.
long long minimalFrameBytes(const RowCounts& r) {
  // The factors are two bytes per value: 14 for seven values, 18 for nine, 28 for the two lines of
  // seven of a joint. A jet counts eight, its first line and the one number that both outlet forms
  // have.
  return 14 * (r.ellipsoid + r.cylinder + r.marker + r.accel + r.body + r.muscle) + 18 * r.plane3 +
         24 * r.plane4 + 12 * (r.kelvin + r.belt + r.maxwell) + 28 * r.joint + 20 * r.point +
         16 * r.jet;
}

long long totalEntities(const RowCounts& r) {
  return r.ellipsoid + r.cylinder + r.plane3 + r.plane4 + r.kelvin + r.belt + r.maxwell + r.marker +
         r.accel + r.body + r.joint + r.point + r.jet + r.muscle;
}

} // namespace kn3

long long CFLKn3Loader::fnFrameLineCount() const {
  const RowCounts r = rowCountsOf(*m_pudTotals);
  // Joints and jets take two lines each, and every FE node takes one. Two joints and one body
  // therefore make 2 * 2 + 1 = 5 lines. This must agree with the rows fnReadFrameValues consumes,
  // or the count loses its place between frames.
  long long lines = r.ellipsoid + r.cylinder + r.plane3 + r.plane4 + r.kelvin + r.belt + r.maxwell +
                    r.marker + r.accel + r.body + 2 * r.joint + r.point + 2 * r.jet + r.muscle;
  for (const FeModelEntry& fe : m_vudFeModels)
    lines += fe.iNoOfNodes;
  return lines;
}

// Counts by skipping lines instead of parsing values, which needs the totals and FE models of the
// header to be in place. The scanner goes back to where it started, so that reading can begin with
// the first frame.
int CFLKn3Loader::fnCountFrames() {
  TextScanner& s = *m_pudKn3File;
  const uint64_t start = s.tell();
  const long long lines = fnFrameLineCount();
  std::string timeLine;
  int count = 0;
  while (count < std::numeric_limits<int>::max()) {
    float time = 0.0f;
    if (!readFrameTime(s, time, timeLine))
      break;
    // Line reads of 1023 characters: a longer line takes several.
    if (s.skipLines(static_cast<uint64_t>(lines), kLineBuffer) < static_cast<uint64_t>(lines)) {
      // A last frame that is cut short is not counted, and the flag records that it was met.
      m_bValidFrame = false;
      break;
    }
    ++count;
  }
  s.seek(start);
  return count;
}

// Walks the rows of one frame in file order. With pBuild it also creates the entities; without it
// the values go to the sink for an existing result. Both uses must create and store in the same
// order, because a value finds its entity only by position.
void CFLKn3Loader::fnReadFrameValues(FrameSink& sink, LoadContext* pBuild) {
  TextScanner& s = *m_pudKn3File;
  const RowCounts r = rowCountsOf(*m_pudTotals);
  CADSystemColl* entities = pBuild ? pBuild->pudEntities : nullptr;
  // Both pointers are null outside a build, so the geometry and plain helpers, which dereference
  // them, may be called only after testing entities.
  postdata::CFrame* cur = pBuild ? &pBuild->pudAnimation->fnGetCurrentFrame() : nullptr;
  postdata::CFrame* ref = pBuild ? &pBuild->pudAnimation->fnGetReferenceFrame() : nullptr;
  float v[16];

  auto geometry = [&](const char* word, long long n, unsigned int sub) {
    return addEntity<CADGeometryED>(entities, nullptr, entities, numberedId(word, n).c_str(),
                                    postdata::ENTITY_SURFACE, sub, *cur, *ref);
  };
  auto plain = [&](const char* word, long long n, unsigned int type, unsigned int sub) {
    addEntity<CADEntityData>(entities, nullptr, entities, numberedId(word, n).c_str(), type, sub,
                             *cur, *ref);
  };
  // A row of entities whose values are stored as read.
  auto simpleRow = [&](long long count, size_t values, const char* word, unsigned int type,
                       unsigned int sub) {
    for (long long i = 1; i <= count; ++i) {
      if (entities)
        plain(word, i, type, sub);
      readValues(s, v, values);
      sink.put(v, values);
    }
  };

  for (long long i = 1; i <= r.ellipsoid; ++i) {
    if (entities) {
      // Dimensions come from the header tables, which must hold one entry per row; i counts from
      // 1, the table from 0.
      std::vector<float> dims(m_vafEllipsoidParams[i - 1].begin(),
                              m_vafEllipsoidParams[i - 1].end());
      geometry("Ellipsoid", i, postdata::SUBTYPE_ELLIPSOID)->fnSetDimension(dims);
    }
    readValues(s, v, 7);
    sink.put(v, 7);
  }
  for (long long i = 1; i <= r.cylinder; ++i) {
    if (entities) {
      std::vector<float> dims(m_vafCylinderParams[i - 1].begin(), m_vafCylinderParams[i - 1].end());
      geometry("Cylinder", i, postdata::SUBTYPE_CYLINDER)->fnSetDimension(dims);
    }
    readValues(s, v, 7);
    sink.put(v, 7);
  }
  for (long long i = 1; i <= r.plane3; ++i) {
    if (entities)
      geometry("Plane", i, postdata::SUBTYPE_PLANE);
    readValues(s, v, 9);
    sink.put(v, 9);
  }
  for (long long i = 1; i <= r.plane4; ++i) {
    if (entities)
      geometry("Plane", i, postdata::SUBTYPE_PLANE);
    readValues(s, v, 9);
    // Nine values are kept and the rest of the line is dropped; without the skip that rest would
    // be taken for the start of the next row.
    s.skipLine();
    sink.put(v, 9);
  }
  simpleRow(r.kelvin, 6, "Kelvin", postdata::ENTITY_RESTRAINT, postdata::SUBTYPE_KELVIN);
  simpleRow(r.belt, 6, "Belt", postdata::ENTITY_RESTRAINT, postdata::SUBTYPE_BELT);
  simpleRow(r.maxwell, 6, "Maxwell", postdata::ENTITY_RESTRAINT, postdata::SUBTYPE_MAXWELL);
  simpleRow(r.marker, 7, "Marker", postdata::ENTITY_MARKER, postdata::SUBTYPE_MARKER);
  simpleRow(r.accel, 7, "Acclerometer", postdata::ENTITY_ACCELEROMETER,
            postdata::SUBTYPE_ACCELEROMETER);
  simpleRow(r.body, 7, "Body", postdata::ENTITY_BODY, postdata::SUBTYPE_BODY);

  for (long long j = 1; j <= r.joint; ++j) {
    // A joint beyond the end of the type table takes code -1. The table is needed for every frame,
    // not just while building, because the sub-type decides below whether the joint is stored.
    const int code = static_cast<size_t>(j - 1) < m_viJointTypes.size()
                         ? m_viJointTypes[static_cast<size_t>(j - 1)]
                         : -1;
    const unsigned int sub = jointSubType(code);
    if (entities && sub != 0)
      plain("Joint", j, postdata::ENTITY_JOINT, sub);
    float* a = v;
    float* b = v + 7;
    readValues(s, a, 7);
    s.skipLine();
    readValues(s, b, 7);
    s.skipLine();
    // A joint without an entity has no place in the frame.
    if (sub != 0) {
      // The two lines are regrouped into 14 values: three from each line first, then the remaining
      // four from each.
      sink.put(a, 3);
      sink.put(b, 3);
      sink.put(a + 3, 4);
      sink.put(b + 3, 4);
    }
  }
  simpleRow(r.point, 10, "Point", postdata::ENTITY_RESTRAINT, postdata::SUBTYPE_POINT);

  for (size_t m = 0; m < m_vudFeModels.size(); ++m) {
    FeModelEntry& fe = m_vudFeModels[m];
    if (entities) {
      std::unique_ptr<CADFeModelColl>& pending = pBuild->vpudPendingModels[m];
      // fnAddEntityData answers the new count, hence the - 1. The model stays with its unique_ptr
      // until the call has returned, so an exception inside it does not leak the model.
      fe.iEntityIndex = entities->fnAddEntityData(pending.get()) - 1;
      (void)pending.release(); // owned by "Entities" now
    }
    fnReadNodeCoordinates(sink, static_cast<size_t>(fe.iNoOfNodes) * 3);
  }

  // Contours find their models through iEntityIndex, which the build sets. Skipping them during a
  // build also leaves the companion at its first block for the first real frame.
  if (!pBuild && m_iCompanionActive)
    fnReadContours();

  CADEntityCollection* tree = fnEntities();
  // Slots of jets that get no entity keep -1, which later frames use to pass over their values.
  if (entities)
    m_viJetEntities.assign(static_cast<size_t>(r.jet), -1);
  for (long long j = 1; j <= r.jet; ++j) {
    readValues(s, v, 7);
    s.skipLine();
    float q[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::string word;
    unsigned int outlet = 0;
    readValues(s, q, 1);
    // Whether a second number follows tells the outlet forms apart. "12 CIRCULAR_OUTLET" fails
    // here with q[0] = 12 and the word is read next; a rectangular outlet has five numbers before
    // its word. Any other word leaves outlet at 0.
    if (s.readFloat(q[1])) {
      readValues(s, q + 2, 3);
      if (s.readWord(word, kLineBuffer - 1) && word == kRectangularOutlet)
        outlet = postdata::SUBTYPE_JET_RECT;
    } else if (s.readWord(word, kLineBuffer - 1) && word == kCircularOutlet) {
      outlet = postdata::SUBTYPE_JET_CIRC;
    }
    s.skipLine();

    const size_t slot = static_cast<size_t>(j - 1);
    if (entities) {
      if (outlet != 0) {
        int index = -1;
        addEntity<CADGeometryED>(entities, &index, entities, numberedId("Jet", j).c_str(),
                                 postdata::ENTITY_JET, outlet, *cur, *ref);
        m_viJetEntities[slot] = index;
      }
      continue;
    }
    if (slot >= m_viJetEntities.size() || m_viJetEntities[slot] < 0)
      continue; // a jet without entity stores nothing
    auto* jet =
        tree ? dynamic_cast<CADGeometryED*>(tree->fnGetEntityData(m_viJetEntities[slot])) : nullptr;
    // The tree is looked up anew for each frame, so the entry is checked before it is changed. If
    // it is no jet, only the dimension is left out; the ten values are still stored to keep later
    // entities in place.
    if (jet && jet->fnGetDataType() != postdata::ENTITY_JET)
      jet = nullptr;
    // The second triple is stored relative to the first: v[0] = 10 and v[3] = 25 give 15.
    float stored[10] = {v[0],        v[1], v[2], v[3] - v[0], v[4] - v[1],
                        v[5] - v[2], v[6], 0.0f, 0.0f,        0.0f};
    if (outlet == postdata::SUBTYPE_JET_CIRC) {
      std::vector<float> dims{q[0]};
      if (jet)
        jet->fnSetDimension(dims);
    } else if (outlet == postdata::SUBTYPE_JET_RECT) {
      // The last two numbers become the dimension, while the first three go into the frame at
      // positions 7 to 9.
      std::vector<float> dims{q[3], q[4]};
      if (jet)
        jet->fnSetDimension(dims);
      stored[7] = q[0];
      stored[8] = q[1];
      stored[9] = q[2];
    }
    sink.put(stored, 10);
  }

  for (long long i = 1; i <= r.muscle; ++i) {
    if (entities) {
      geometry("Muscle", i, postdata::SUBTYPE_MUSCLE);
      // Muscles are added one after another, so the index of the first is enough to find muscle i
      // at m_iFirstMuscle + i - 1.
      if (i == 1)
        m_iFirstMuscle = entities->fnGetNoOfEntities() - 1;
    }
    readValues(s, v, 7);
    s.skipLine();
    if (entities)
      continue;
    sink.put(v, 7);
    // The dimension of a muscle is taken from the seventh value of the first frame only; in later
    // frames that value goes just into the frame data.
    if (m_iCurrentFrame == 1 && tree && m_iFirstMuscle >= 0) {
      auto* muscle = dynamic_cast<CADGeometryED*>(
          tree->fnGetEntityData(static_cast<int>(m_iFirstMuscle + i - 1)));
      if (muscle && muscle->fnGetDataType() == postdata::ENTITY_SURFACE &&
          muscle->fnGetDataSubType() == postdata::SUBTYPE_MUSCLE) {
        std::vector<float> dims{v[6]};
        muscle->fnSetDimension(dims);
      }
    }
  }
}

void CFLKn3Loader::fnReadNodeCoordinates(FrameSink& sink, size_t count) {
  TextScanner& s = *m_pudKn3File;
  // The first test is needed because put() moves uiPos on even past the end, and the subtraction
  // would then wrap. Comparing with the remaining space also avoids an overflow in uiPos + count.
  if (sink.uiPos <= sink.uiSize && count <= sink.uiSize - sink.uiPos) {
    readValues(s, sink.pfData + sink.uiPos, count);
    sink.uiPos += count;
    return;
  }
  // The values do not fit the frame: read them all, keep what fits.
  float chunk[3 * 512];
  // All values must be consumed even when they are dropped, since the jet rows follow directly in
  // the file. Each round takes at most 1536 values, or 512 nodes.
  while (count > 0) {
    size_t n = std::min(count, sizeof chunk / sizeof chunk[0]);
    readValues(s, chunk, n);
    sink.put(chunk, n);
    count -= n;
  }
}

// Entry 0 is the "Entities" system that fnLoad adds first to every result. The answer is null
// without a result or when that entry is no collection.
CADEntityCollection* CFLKn3Loader::fnEntities() {
  if (!m_pudAnimation)
    return nullptr;
  return dynamic_cast<CADEntityCollection*>(m_pudAnimation->fnGetGenericEntity(0));
}

bool CFLKn3Loader::fnReadFrame() {
  TextScanner& s = *m_pudKn3File;
  std::string timeLine;
  float time = 0.0f;
  const bool haveTime = !s.eof() && readFrameTime(s, time, timeLine);
  // The companion's time is consumed here, which leaves its scanner at the values fnReadContours
  // expects. A companion that ends early just turns contours off, without a message.
  if (m_iCompanionActive) {
    float companionTime = 0.0f;
    if (m_pudCompanionFile->eof() || !m_pudCompanionFile->readFloat(companionTime)) {
      m_iCompanionActive = 0;
    } else if (haveTime && !kn3::companionTimeMatches(time, companionTime)) {
      // A block of the companion does not belong to this frame: its values would be
      // shifted into the wrong entries. The kn3 frames go on without contours.
      m_iCompanionActive = 0;
      setErrorMessage(kn3::companionTimeMismatchText(m_pudAnimation->fnGetFilePath(),
                                                     m_iCurrentFrame, time, companionTime));
    }
  }
  // No further frame can be read, so the tables are freed, and -1 keeps fnLoadNextFrame from
  // trying again.
  if (!haveTime) {
    std::vector<int>().swap(m_viJointTypes);
    std::vector<std::array<float, 4>>().swap(m_vafEllipsoidParams);
    std::vector<std::array<float, 4>>().swap(m_vafCylinderParams);
    m_iCurrentFrame = -1;
    return false;
  }

  char text[512];
  // The time is divided by 1000 for the label: 250 becomes "0.250000".
  std::snprintf(text, sizeof text, "%f", static_cast<double>(time) / 1000.0);
  m_pudAnimation->fnAddTimeInfo(text, m_iCurrentFrame);

  // Sized from the result at every frame, so that an fnUpdateOffset after the first
  // frame cannot leave the buffer smaller than the frames it is copied into.
  const size_t frameSize = m_pudAnimation->fnGetFrameSize();
  if (m_vfFrameBuffer.size() != frameSize)
    m_vfFrameBuffer.assign(frameSize, 0.0f);
  FrameSink sink;
  sink.pfData = m_vfFrameBuffer.data();
  sink.uiSize = m_vfFrameBuffer.size();
  fnReadFrameValues(sink, nullptr);

  float none = 0.0f;
  // The data pointer of an empty vector may be null, so a frame of size 0 passes the address of a
  // local value instead.
  m_pudAnimation->fnAddFrameData(frameSize ? m_vfFrameBuffer.data() : &none);
  return true;
}

int CFLKn3Loader::fnLoadNextFrame() {
  if (m_pudAnimation && !resultAlive()) {
    // The caller deleted the result: no frame has anywhere to go.
    fnForgetLoad();
    return -1;
  }
  // A frame that cannot be read ends the frames; the error number stays as it was. Out
  // of memory the frame failed rather than the frames ended, and says so.
  bool outOfMemory = false;
  const bool read = runReader(std::string(), m_iErrNum, [&] {
    if (m_iCurrentFrame != -1 && m_iCurrentFrame < m_iFrameCount && m_pudAnimation &&
        m_pudKn3File) {
      ++m_iCurrentFrame;
      try {
        fnReadFrame();
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
        throw;
      }
    }
  });
  if (!read) {
    if (outOfMemory)
      fail(FL_ERR_CANNOT_LOAD, "kn3 reader",
           "Not enough memory to read frame " + std::to_string(m_iCurrentFrame) + ".");
    m_iCurrentFrame = -1;
    return -1;
  }
  if (m_iCurrentFrame == m_iFrameCount && m_iCurrentFrame != 0)
    return -2;
  return m_iCurrentFrame;
}

} // namespace postdatareader
