// The converter's IGES path: the input check on the raw bytes, then the whole conversion
// of the input read as entity records ("type[/form],parameters;" one per line), framed
// into a well-formed file so that mutations reach the geometry kernel. A failure must be
// an exception; a crash the kernel's signal handling cannot turn into one is a finding.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "../fuzz_support.h"
#include "fixtures/iges_writer.h"
#include "iges_input.h"
#include "iges_mesh.h"

namespace {

std::vector<postdata_test::IgesEntity> entitiesOf(const std::string& text) {
  std::vector<postdata_test::IgesEntity> entities;
  size_t pos = 0;
  while (pos < text.size() && entities.size() < 64) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0)
      continue;
    postdata_test::IgesEntity entity;
    const std::string head = line.substr(0, comma);
    entity.iType = std::atoi(head.c_str());
    const size_t slash = head.find('/');
    if (slash != std::string::npos)
      entity.iForm = std::atoi(head.c_str() + slash + 1) % 100;
    entity.strParameters = line.substr(comma + 1);
    if (entity.iType > 0 && entity.iType < 1000)
      entities.push_back(entity);
  }
  return entities;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz_support::WorkDir dir("iges_fuzz");
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    cadimport::igesGlobalOf(cadimport::checkIgesText(text, "input"), "input");
  } catch (const std::exception&) {
  }
  try {
    // The units of whatever the text holds as a global section, checked or not.
    cadimport::igesGlobalOf(text, "input");
  } catch (const std::exception&) {
  }
  const std::vector<postdata_test::IgesEntity> entities = entitiesOf(text);
  if (entities.empty())
    return 0;
  const std::string path = dir.file("input.igs");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << postdata_test::igesFile(entities);
  try {
    const cadimport::TriangleMesh mesh = cadimport::readIgesMesh(path);
    if (mesh.vTriangles.empty())
      std::abort(); // an empty mesh is reported as a failure, never returned
    for (const auto& triangle : mesh.vTriangles)
      for (unsigned int node : triangle)
        if (node >= mesh.vNodes.size())
          std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
