// Fixed tables of the kn3 format: element kinds, joint codes, contour names.
#include "loaders/kn3/kn3_internal.h"

#include <string>
#include <vector>

namespace postdatareader {

using namespace kn3;

namespace kn3 {

// Joins word and number with an underscore: "FEPart" and 3 give "FEPart_3".
std::string numberedId(const char* word, long long number) {
  return std::string(word) + "_" + std::to_string(number);
}

// Each row gives the type word, its node count and its element code. The node count decides how
// many integers fnReadFeModels reads after each element id, so a wrong one shifts everything that
// follows. It does not always match the digit in the name: SHELL6 and FACET6 have three nodes. It
// must not exceed 8, the size of the topology array there.
const ElementKind kElementKinds[] = {
    {"MASS1", 1, 38},  {"BEAM2", 2, 36},  {"TRUSS2", 2, 36}, {"USERL2", 2, 36}, {"FLEX1D2", 2, 36},
    {"MEM3", 3, 41},   {"MEM3NL", 3, 41}, {"USERP3", 3, 41}, {"TRIANG", 3, 41}, {"SHELL6", 3, 41},
    {"FACET6", 3, 41}, {"USERP4", 4, 39}, {"MEM4", 4, 39},   {"QUAD", 4, 39},   {"MEM4NL", 4, 39},
    {"SHELL4", 4, 39}, {"INTFC4", 4, 39}, {"SOLID1", 8, 35}, {"SOLID4", 8, 35}, {"SOLID8", 8, 35},
    {"USERV8", 8, 35},
};

// Letter case is ignored here, so "quad" finds QUAD. The result points into the static table and
// must not be freed; null makes fnReadFeModels stop reading the description.
const ElementKind* findElementKind(const std::string& name) {
  for (const ElementKind& kind : kElementKinds) {
    if (equalsNoCase(name, kind.pcName))
      return &kind;
  }
  return nullptr;
}

// Joint sub-type of a kn3 joint type code; 0 when the code has no entity.
unsigned int jointSubType(int code) {
  // Codes 0 and 1 share one sub-type. The gaps 5, 10, 11 and 12 reach the default, as does the -1
  // of a joint row that was not read.
  switch (code) {
  case 0:
  case 1:
    return 47;
  case 2:
    return 57;
  case 3:
    return 59;
  case 4:
    return 65;
  case 6:
    return 62;
  case 7:
    return 45;
  case 8:
    return 46;
  case 9:
    return 56;
  case 13:
    return 64;
  case 14:
    return 66;
  case 15:
    return 63;
  case 16:
    return 58;
  default:
    return 0;
  }
}

// Order matters, since names are added one after the other: in an animation without earlier names,
// index 3 is "nodal external forces X". This list also serves any companion kind other than
// kContactContours.
const std::vector<const char*> kFaiNodeContours = {
    "nodal internal forces X",  "nodal internal forces Y",  "nodal internal forces Z",
    "nodal external forces X",  "nodal external forces Y",  "nodal external forces Z",
    "nodal internal torques X", "nodal internal torques Y", "nodal internal torques Z",
    "nodal external torques X", "nodal external torques Y", "nodal external torques Z"};

// Four groups of X, Y and Z, so index 7 is "Normal contact stresses Y" in a list that starts with
// these names.
const std::vector<const char*> kCntaniNodeContours = {
    "contact forces X",          "contact forces Y",          "contact forces Z",
    "contact stresses X",        "contact stresses Y",        "contact stresses Z",
    "Normal contact stresses X", "Normal contact stresses Y", "Normal contact stresses Z",
    "Shear contact stresses X",  "Shear contact stresses Y",  "Shear contact stresses Z"};

// Five of these ten names also occur in kSolidContours. A part gets its full list, but the
// animation keeps one of each: membranes followed by solids give it 10 + 6 = 16 names, so an index
// in the animation's list need not equal the index in the part's.
const std::vector<const char*> kMembraneContours = {"stress in xx-direction",
                                                    "stress in yy-direction",
                                                    "stress in xy-direction",
                                                    "Von Mises stress",
                                                    "effective plastic strain",
                                                    "pressure absolute",
                                                    "thickness",
                                                    "stretch in thread 1-direction",
                                                    "stretch in thread 2-direction",
                                                    "angle between the 2 threads"};

// Twenty names: five quantities, each as mid, inner and outer, then five single ones. The suffixes
// keep the layered stresses apart from the plain membrane and solid names when the animation
// merges its lists.
const std::vector<const char*> kShellContours = {"stress in xx-direction mid",
                                                 "stress in xx-direction inner",
                                                 "stress in xx-direction outer",
                                                 "stress in yy-direction mid",
                                                 "stress in yy-direction inner",
                                                 "stress in yy-direction outer",
                                                 "stress in xy-direction mid",
                                                 "stress in xy-direction inner",
                                                 "stress in xy-direction outer",
                                                 "Von Mises stress mid",
                                                 "Von Mises stress inner",
                                                 "Von Mises stress outer",
                                                 "effective plastic strain mid",
                                                 "effective plastic strain inner",
                                                 "effective plastic strain outer",
                                                 "pressure absolute",
                                                 "thickness",
                                                 "first damage parameter",
                                                 "second damage parameter",
                                                 "third damage parameter"};

// Eleven names; the three damage parameters are shared with the shell list.
const std::vector<const char*> kSolidContours = {
    "stress in xx-direction",  "stress in yy-direction",   "stress in zz-direction",
    "stress in xy-direction",  "stress in yz-direction",   "stress in zx-direction",
    "Von Mises stress",        "effective plastic strain", "first damage parameter",
    "second damage parameter", "third damage parameter"};

// Compares exact words, unlike findElementKind: "mem3" is read as an element type but does not
// count as a membrane here.
bool isMembrane(const std::string& type) {
  return type == "MEM3" || type == "MEM3NL" || type == "MEM4" || type == "MEM4NL";
}

// Element contour names by the exact element type word; null for types without any.
const std::vector<const char*>* elementContoursFor(const std::string& type) {
  if (isMembrane(type))
    return &kMembraneContours;
  if (type == "SHELL4" || type == "SHELL6" || type == "FACET6" || type == "INTFC4")
    return &kShellContours;
  if (type == "SOLID1" || type == "SOLID4" || type == "SOLID8")
    return &kSolidContours;
  // Reached by BEAM2 or QUAD, for example: fnReadFeModels still creates their parts, only without
  // contour names.
  return nullptr;
}

} // namespace kn3

} // namespace postdatareader
