#pragma once
// Small kn3 models and contour companions written by the kn3 tests and the fuzz seeds.

#include <string>

namespace kn3test {

// Value k (0-based) of line l (1-based, counted after the time line) of frame f.
inline float value(int f, int l, int k) { return f * 1000.0f + l * 10.0f + k; }

// Value k of node n in a companion frame f.
inline float nodeContour(int f, int n, int k) { return f * 1000.0f + n * 20.0f + k; }

// Value k of element e of part p (0-based, model order) in a companion frame f.
inline float elementContour(int f, int p, int e, int k) {
  return f * 1000.0f + 500.0f + p * 100.0f + e * 20.0f + k;
}

inline std::string valueLine(int f, int l, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    s += ' ';
    s += std::to_string(static_cast<int>(value(f, l, k)));
  }
  return s + "\n";
}

// Line numbers of the entities in a frame of the full model.
enum Line {
  kEllipsoid = 1,
  kCylinder = 2,
  kPlane3a = 3,
  kPlane3b = 4,
  kPlane4 = 5,
  kKelvin = 6,
  kBelt = 7,
  kMaxwell = 8,
  kMarker = 9,
  kAccelerometer = 10,
  kBody1 = 11,
  kBody2 = 12,
  kJoint1 = 13,       // type code 2, two lines
  kJointUnknown = 15, // type code 5, two lines, no entity
  kPoint = 17,
  kFeNodes = 18,    // eight nodes
  kJetUnknown = 26, // outlet word no jet kind has
  kJetCircular = 28,
  kJetRectangular = 30,
  kMuscle = 32,
};

// Header of the full model: one entity of every kind (two bodies from one further and
// one regular body, 5 joint entries for two joints, three jets) and one FE model with
// a SHELL4, a MEM3 and a SOLID8 group of one part each.
inline std::string fullHeader() {
  return "KIN3,R5.2  test model\n"
         "second header line\n"
         "third header line\n"
         " 1 2 1 1 1 1 1 1 1 1 5 1 1 1 3 1\n"
         " 1 2\n 2 5\n"
         " 0.1 0.2 0.3 0.4\n"
         " 1.1 1.2 1.3 1.4\n"
         " 8 3 3\n"
         " 1 2 3\n"
         "SHELL4\n"
         " 1 1\n"
         " 1\n"
         " 101 1 1 2 3\n"
         "MEM3\n"
         " 1 7\n"
         " 2\n"
         " 201 3 4 5\n"
         " 202 6 7 8\n"
         "SOLID8\n"
         " 1 9\n"
         " 1\n"
         " 301 1 2 3 4 5 6 7 8\n"
         " 11\n 12\n 13\n 14\n 15\n 16\n 17\n"
         "918\n"; // a digit in the first column is not part of the node ID
}

// Frame f of the full model; frame 2 opens with a title line.
inline std::string fullFrame(int f) {
  std::string s;
  if (f == 2)
    s += " 2 FRAME TITLE\n 20.0\n";
  else
    s += " " + std::to_string(f == 1 ? 12.5 : f * 10.0) + "\n";
  s += valueLine(f, kEllipsoid, 7) + valueLine(f, kCylinder, 7);
  s += valueLine(f, kPlane3a, 9) + valueLine(f, kPlane3b, 9) + valueLine(f, kPlane4, 12);
  s += valueLine(f, kKelvin, 6) + valueLine(f, kBelt, 6) + valueLine(f, kMaxwell, 6);
  s += valueLine(f, kMarker, 7) + valueLine(f, kAccelerometer, 7);
  s += valueLine(f, kBody1, 7) + valueLine(f, kBody2, 7);
  for (int l = kJoint1; l < kPoint; ++l)
    s += valueLine(f, l, 7);
  s += valueLine(f, kPoint, 10);
  for (int n = 0; n < 8; ++n)
    s += valueLine(f, kFeNodes + n, 3);
  s += valueLine(f, kJetUnknown, 7) + " 1.0 2.0 3.0 4.0 5.0 TRIANGULAR_OUTLET\n";
  s += valueLine(f, kJetCircular, 7) + " " + std::to_string(2.5 * f) + " CIRCULAR_OUTLET\n";
  s += valueLine(f, kJetRectangular, 7) + " 0.5 0.25 0.125 " + std::to_string(4 * f) + " " +
       std::to_string(8 * f) + " RECTANGULAR_OUTLET\n";
  s += valueLine(f, kMuscle, 7);
  return s;
}

inline std::string fullModel(int frames) {
  std::string s = fullHeader();
  for (int f = 1; f <= frames; ++f)
    s += fullFrame(f);
  return s;
}

// Companion of the full model with node and element contours (flag 3).
inline std::string fullCompanion(int frames) {
  std::string s = "FEMANI,R5.2 contours\n 3\n";
  for (int f = 1; f <= frames; ++f) {
    // The times of the kn3 frames (fullFrame).
    s += " " + std::to_string(f == 1 ? 12.5 : f * 10.0) + "\n";
    for (int n = 0; n < 8; ++n) {
      for (int k = 0; k < 12; ++k) {
        s += " " + std::to_string(static_cast<int>(nodeContour(f, n, k)));
        if (k % 3 == 2)
          s += "\n";
      }
    }
    const int elements[3] = {1, 2, 1};
    const int reals[3] = {15, 15, 12};
    for (int p = 0; p < 3; ++p) {
      for (int e = 0; e < elements[p]; ++e) {
        for (int k = 0; k < reals[p]; ++k)
          s += " " + std::to_string(static_cast<int>(elementContour(f, p, e, k)));
        s += "\n";
      }
    }
  }
  return s;
}

} // namespace kn3test
