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
// Throws std::runtime_error naming the path and the reason.
void checkIgesText(const std::string& strText, const std::string& strPath);

// Values beyond this (millimetres for coordinates) are no geometry of any real part.
constexpr double kLargestValue = 1.0e15;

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

private:
  int m_iFd = -1;
};

} // namespace cadimport
