#pragma once

#include <string>

namespace cadimport {

// Checks an IGES file before the geometry kernel sees it. The kernel trusts the file: a
// B-spline with zero counts makes it crash, huge counts make it allocate gigabytes, an
// overflowing coordinate makes it run for minutes, and a file cut short is read as if it
// were whole. So, in one pass over the file:
//  - the sections come in the order S, G, D, P, T, and the Terminate record is the last
//    line and announces exactly the lines each section has;
//  - every real of the parameter data is finite and within kLargestValue;
//  - spline curves and surfaces (entities 112, 114, 126, 128) have usable counts and
//    degrees, and every record with a count of items (composite curves, trimmed and
//    bounded surfaces, B-rep lists, ...) holds every value its counts call for.
// Throws std::runtime_error naming the path and the reason. Answers the global section.
std::string checkIgesText(const std::string& strText, const std::string& strPath);

// Values beyond this (millimetres for coordinates) are no geometry of any real part.
constexpr double kLargestValue = 1.0e15;

// What the geometry kernel needs of a file's global section, read as the IGES standard
// defines it: the length unit of model space from the unit flag (field 14; 1 inch, 2 mm,
// 4 ft, 5 mi, 6 m, 7 km, 8 mil, 9 micron, 10 cm, 11 microinch) or, for flag 3, the unit
// name (field 15), and the model space scale (field 13), the ratio of model space to
// real-world size; the resolution (19), the largest coordinate (20) and the version (23).
struct IgesGlobal {
  int iFlag = 1;         // the flag that names the unit (never 3)
  double dUnitMm = 25.4; // millimetres per unit of that flag
  double dModelScale = 1.0;
  double dResolution = 0.0; // 0: not given
  double dMaxCoord = 0.0;   // 0: not given
  int iVersion = 0;         // 0: not given
  // Millimetres of the real world per model-space unit.
  double millimetresPerModelUnit() const { return dUnitMm / dModelScale; }
};

// The fields of a global section (the text of its lines, 72 columns each). A unit flag the
// standard defines decides; flag 3, an empty flag or one the standard does not define take
// the unit the name names; an empty flag and no name is inch, the standard's default.
// A text whose count does not match its characters (UTF-8 counted in characters, or
// counted in UTF-8 bytes and written in Windows-1252) is read to its end, so that the
// fields after it keep their places. Throws std::runtime_error naming the path when no
// unit can be told, and for a scale that is not a positive number.
IgesGlobal igesGlobalOf(const std::string& strGlobal, const std::string& strPath);

// An IGES file opened for the reader: only a regular file (checked on the descriptor),
// read through checkIgesText. The kernel opens it again by name through readerPath(),
// which names the same open file, so a path swapped in between cannot reach it.
class IgesInput {
public:
  explicit IgesInput(const std::string& strPath);
  ~IgesInput();
  IgesInput(const IgesInput&) = delete;
  IgesInput& operator=(const IgesInput&) = delete;

  std::string readerPath() const;
  const IgesGlobal& global() const { return m_udGlobal; }

private:
  int m_iFd = -1;
  IgesGlobal m_udGlobal;
};

} // namespace cadimport
