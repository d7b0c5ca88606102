#pragma once

#include <array>
#include <string>
#include <vector>

namespace cadimport {

// A triangulated surface: node coordinates and 0-based node triples, counter-clockwise
// seen from outside.
struct TriangleMesh {
  std::vector<std::array<double, 3>> vNodes;
  std::vector<std::array<unsigned int, 3>> vTriangles;
};

// Reads an IGES file and triangulates all of its faces into one mesh whose coincident
// vertices are shared. Coordinates are in millimetres, whatever unit the file declares.
// Throws std::runtime_error with a readable reason when the file cannot be used.
TriangleMesh readIgesMesh(const std::string& strPath);

} // namespace cadimport
