#include "iges_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "io/regular_file.h"

namespace cadimport {
namespace {

[[noreturn]] void fail(const std::string& strReason) { throw std::runtime_error(strReason); }

constexpr int kMaxDegree = 25; // the kernel's limit for B-spline degrees
const char kSections[] = "SGDPT";

struct Delimiters {
  char cParameter = ',';
  char cRecord = ';';
};

// A parameter group split into its values: Hollerith texts are skipped whole, so that a
// delimiter inside a text does not count. A text whose count runs past the group sets
// *overlong (the kernel's reader takes such counts at their word).
std::vector<std::string_view> splitParameters(std::string_view text, const Delimiters& d,
                                              bool* overlong) {
  std::vector<std::string_view> values;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ')
      ++i;
    size_t start = i;
    size_t digits = i;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
      ++digits;
    size_t h = digits;
    while (h < text.size() && text[h] == ' ')
      ++h;
    if (digits > i && digits - i <= 9 && h < text.size() && text[h] == 'H') {
      const size_t n =
          static_cast<size_t>(std::atol(std::string(text.substr(i, digits - i)).c_str()));
      if (n > text.size() - h - 1) {
        *overlong = true;
        i = text.size();
      } else {
        i = h + 1 + n;
      }
    }
    while (i < text.size() && text[i] != d.cParameter && text[i] != d.cRecord)
      ++i;
    std::string_view value = text.substr(start, i - start);
    while (!value.empty() && value.back() == ' ')
      value.remove_suffix(1);
    values.push_back(value);
    if (i >= text.size() || text[i] == d.cRecord)
      break;
    ++i;
  }
  return values;
}

bool isReal(std::string_view value) {
  if (value.empty() || value.find('H') != std::string_view::npos)
    return false;
  return value.find_first_of(".EeDd") != std::string_view::npos;
}

double realOf(std::string_view value) {
  std::string text(value);
  for (char& c : text)
    if (c == 'D' || c == 'd')
      c = 'E';
  return std::strtod(text.c_str(), nullptr);
}

long long intOf(const std::vector<std::string_view>& values, size_t i) {
  if (i >= values.size())
    return -1;
  const std::string text(values[i]);
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE)
    return -1;
  return v;
}

// Values a record needs by its counts, or -1 when the counts are unusable.
long long valuesNeeded(int type, const std::vector<std::string_view>& v) {
  // Counts far beyond any file are refused before they are multiplied.
  constexpr long long kCap = 1LL << 28;
  auto usable = [](long long k, long long m) {
    return m >= 1 && m <= kMaxDegree && k >= m && k < kCap;
  };
  switch (type) {
  case 112: { // CTYPE, H, NDIM, N, N+1 break points, 12 per segment, 12 at the end
    const long long n = intOf(v, 4);
    return n >= 1 && n < kCap ? 5 + (n + 1) + 12 * n + 12 : -1;
  }
  case 114: { // CTYPE, PTYPE, M, N, break points, 48 per patch
    const long long m = intOf(v, 3), n = intOf(v, 4);
    return m >= 1 && n >= 1 && m < kCap && n < kCap ? 5 + (m + 1) + (n + 1) + 48 * m * n : -1;
  }
  case 126: { // K, M, 4 flags, K+M+2 knots, K+1 weights, 3(K+1) points, V(0), V(1)
    const long long k = intOf(v, 1), m = intOf(v, 2);
    return usable(k, m) ? 7 + (k + m + 2) + 4 * (k + 1) + 2 : -1;
  }
  case 128: { // K1, K2, M1, M2, 5 flags, knots, weights, points, U0, U1, V0, V1
    const long long k1 = intOf(v, 1), k2 = intOf(v, 2), m1 = intOf(v, 3), m2 = intOf(v, 4);
    if (!usable(k1, m1) || !usable(k2, m2) || (k1 + 1) * (k2 + 1) >= kCap)
      return -1;
    return 10 + (k1 + m1 + 2) + (k2 + m2 + 2) + 4 * (k1 + 1) * (k2 + 1) + 4;
  }
  default:
    break;
  }
  // Entities whose records list a counted number of items: the kernel's reader sizes its
  // arrays by the count before it looks at the values.
  struct CountedList {
    int iType;
    size_t uiCountAt; // position of the count (the type is at 0)
    long long llBase; // values before the items
    long long llPerItem;
  };
  static const CountedList kLists[] = {
      {102, 1, 2, 1},  // composite curve: N curves
      {106, 2, 3, 2},  // copious data: N points, two values at least each
      {141, 4, 5, 3},  // boundary: N curves, three values at least each
      {143, 3, 4, 1},  // bounded surface: N boundaries
      {144, 3, 5, 1},  // trimmed surface: N2 inner boundaries
      {186, 3, 4, 2},  // manifold solid: N void shells with orientation flags
      {212, 1, 2, 11}, // general note: N texts of eleven values each
      {308, 3, 4, 1},  // subfigure definition: N entities
      {406, 1, 2, 1},  // property: N values
      {502, 1, 2, 3},  // vertex list: N points
      {504, 1, 2, 5},  // edge list: N edges
      {508, 1, 2, 5},  // loop: N edges, five values at least each
      {510, 2, 4, 1},  // face: N loops
      {514, 1, 2, 2},  // shell: N faces with orientation flags
  };
  for (const CountedList& list : kLists) {
    if (list.iType != type)
      continue;
    const long long n = intOf(v, list.uiCountAt);
    return n >= 0 && n < kCap ? list.llBase + list.llPerItem * n : -1;
  }
  return 0;
}

void checkEntity(std::string_view text, int directoryLine, const Delimiters& d,
                 const std::string& strPath) {
  bool overlong = false;
  const std::vector<std::string_view> values = splitParameters(text, d, &overlong);
  const long long type = intOf(values, 0);
  const std::string where = "'" + strPath + "': entity " + std::to_string(type) +
                            " of directory line " + std::to_string(directoryLine);
  if (overlong)
    fail(where + " has a text (H) longer than its parameters");
  for (std::string_view value : values) {
    if (!isReal(value))
      continue;
    const double real = realOf(value);
    if (!std::isfinite(real) || std::fabs(real) > kLargestValue)
      fail(where + " holds the value " + std::string(value) + ", which no geometry can use");
  }
  const long long needed = valuesNeeded(static_cast<int>(type), values);
  if (needed < 0)
    fail(where + " has counts or degrees its kind cannot have");
  if (needed > static_cast<long long>(values.size()))
    fail(where + " announces " + std::to_string(needed - 1) + " values but holds " +
         std::to_string(values.size() - 1));
}

// The delimiters the global section declares ("1H," and "1H;" unless changed).
Delimiters delimitersOf(std::string_view global) {
  Delimiters d;
  if (global.size() >= 3 && global.compare(0, 2, "1H") == 0) {
    d.cParameter = global[2];
    if (global.size() >= 7 && global[3] == d.cParameter && global.compare(4, 2, "1H") == 0)
      d.cRecord = global[6];
  }
  return d;
}

// Millimetres per unit of each unit flag, and the names the standard gives the units.
struct UnitKind {
  int iFlag;
  double dMm;
  const char* apcNames[4];
};
const UnitKind kUnits[] = {
    {1, 25.4, {"IN", "INCH", "INCHES"}},
    {2, 1.0, {"MM", "MILLIMETER", "MILLIMETERS", "MILLIMETRE"}},
    {4, 304.8, {"FT", "FOOT", "FEET"}},
    {5, 1609344.0, {"MI", "MILE", "MILES"}},
    {6, 1000.0, {"M", "METER", "METERS", "METRE"}},
    {7, 1.0e6, {"KM", "KILOMETER", "KILOMETERS", "KILOMETRE"}},
    {8, 0.0254, {"MIL", "MILS"}},
    {9, 0.001, {"UM", "MICRON", "MICRONS", "MICROMETER"}},
    {10, 10.0, {"CM", "CENTIMETER", "CENTIMETERS", "CENTIMETRE"}},
    {11, 0.0000254, {"UIN", "MICROINCH", "MICROINCHES"}},
};

const UnitKind* unitOfFlag(long long flag) {
  for (const UnitKind& unit : kUnits)
    if (unit.iFlag == flag)
      return &unit;
  return nullptr;
}

const UnitKind* unitOfName(const std::string& name) {
  std::string upper;
  for (char c : name)
    if (c != ' ')
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "MILLIMETRES" and the like: a plural of the names above.
  for (const UnitKind& unit : kUnits)
    for (const char* known : unit.apcNames)
      if (known && (upper == known || upper == std::string(known) + "S"))
        return &unit;
  return nullptr;
}

// Bytes of the UTF-8 form of a Windows-1252 character.
size_t utf8BytesOf1252(unsigned char c) {
  if (c < 0x80)
    return 1;
  // 0x80 to 0x9F are mostly punctuation above U+2000; these few lie below U+0800.
  static const unsigned char kTwo[] = {0x81, 0x83, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F,
                                       0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F};
  if (c >= 0xA0 || std::find(std::begin(kTwo), std::end(kTwo), c) != std::end(kTwo))
    return 2;
  return 3;
}

// How the count of a text is taken: in bytes, as the standard has it; in UTF-8 characters;
// in the UTF-8 bytes of Windows-1252 characters. Writers of non-ASCII texts count either way.
enum class Counting { Bytes, Utf8Characters, Utf8BytesOf1252 };

// Bytes a text of count n starting at text[start] takes when counted as asked, provided a
// delimiter follows them; otherwise the first of the other countings a delimiter follows.
size_t textBytes(std::string_view text, size_t start, size_t n, const Delimiters& d,
                 Counting counting) {
  auto endsValue = [&](size_t end) {
    while (end < text.size() && text[end] == ' ')
      ++end;
    return end >= text.size() || text[end] == d.cParameter || text[end] == d.cRecord;
  };
  const size_t left = text.size() - start;
  auto counted = [&](Counting how) -> size_t {
    if (how == Counting::Bytes)
      return n <= left && endsValue(start + n) ? n : std::string_view::npos;
    size_t pos = start;
    size_t count = 0;
    while (count < n && pos < text.size()) {
      const auto c = static_cast<unsigned char>(text[pos]);
      if (how == Counting::Utf8Characters) {
        // At most three continuation bytes: a run of them is no character.
        ++pos;
        for (int k = 0;
             k < 3 && pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80;
             ++k)
          ++pos;
        ++count;
      } else {
        ++pos;
        count += utf8BytesOf1252(c);
      }
    }
    return count == n && endsValue(pos) ? pos - start : std::string_view::npos;
  };
  for (Counting how :
       {counting, Counting::Bytes, Counting::Utf8Characters, Counting::Utf8BytesOf1252}) {
    const size_t bytes = counted(how);
    if (bytes != std::string_view::npos)
      return bytes;
  }
  return std::min(n, left);
}

struct GlobalValue {
  std::string strValue; // a text's characters, or the value as written
  bool bText = false;
};

// The values of the global section, its texts counted as asked.
std::vector<GlobalValue> globalValues(std::string_view text, Counting counting) {
  const Delimiters d = delimitersOf(text);
  std::vector<GlobalValue> values;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ')
      ++i;
    const size_t start = i;
    size_t digits = i;
    while (digits < text.size() && digits - i < 10 && text[digits] >= '0' && text[digits] <= '9')
      ++digits;
    GlobalValue value;
    if (digits > i && digits - i <= 9 && digits < text.size() && text[digits] == 'H') {
      const size_t n =
          static_cast<size_t>(std::atol(std::string(text.substr(i, digits - i)).c_str()));
      const size_t bytes = textBytes(text, digits + 1, n, d, counting);
      value.strValue.assign(text.substr(digits + 1, bytes));
      value.bText = true;
      i = digits + 1 + bytes;
      while (i < text.size() && text[i] != d.cParameter && text[i] != d.cRecord)
        ++i;
    } else {
      while (i < text.size() && text[i] != d.cParameter && text[i] != d.cRecord)
        ++i;
      value.strValue.assign(text.substr(start, i - start));
      while (!value.strValue.empty() && value.strValue.back() == ' ')
        value.strValue.pop_back();
    }
    values.push_back(std::move(value));
    if (i >= text.size() || text[i] == d.cRecord)
      break;
    ++i;
  }
  return values;
}

// Whether the values have the kinds the standard gives the 26 fields (texts, integers,
// reals; any field may be empty): a miscounted text splits or joins fields and shows there.
bool fitsTheStandard(const std::vector<GlobalValue>& values) {
  static const char kKinds[] = "TTTTTTIIIIITRITIRTRRTTIITT";
  if (values.size() > sizeof kKinds - 1)
    return false;
  for (size_t k = 0; k < values.size(); ++k) {
    const GlobalValue& v = values[k];
    if (v.strValue.empty() && !v.bText)
      continue;
    if ((kKinds[k] == 'T') != v.bText)
      return false;
    if (v.bText)
      continue;
    std::string number = v.strValue;
    for (char& c : number)
      if (c == 'D' || c == 'd')
        c = 'E';
    char* end = nullptr;
    std::strtod(number.c_str(), &end);
    if (end == number.c_str() || *end != '\0')
      return false;
  }
  return true;
}

// The global section's values under the first counting of texts that fits the standard,
// the standard's own when none does.
std::vector<GlobalValue> globalValues(std::string_view text) {
  std::vector<GlobalValue> values = globalValues(text, Counting::Bytes);
  if (fitsTheStandard(values))
    return values;
  for (Counting counting : {Counting::Utf8Characters, Counting::Utf8BytesOf1252}) {
    std::vector<GlobalValue> other = globalValues(text, counting);
    if (fitsTheStandard(other))
      return other;
  }
  return values;
}

// A value of the file as a message shows it: printable, and cut when long.
std::string shown(std::string_view value) {
  std::string text(value.substr(0, 40));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
      c = '?';
  return value.size() > 40 ? text + "..." : text;
}

} // namespace

IgesGlobal igesGlobalOf(const std::string& strGlobal, const std::string& strPath) {
  const std::vector<GlobalValue> values = globalValues(strGlobal);
  auto field = [&](size_t number) {
    return number <= values.size() ? std::string_view(values[number - 1].strValue)
                                   : std::string_view();
  };
  // A positive real of a field, 0 when it is empty or none.
  auto positive = [&](size_t number) {
    const std::string_view text = field(number);
    const double value = text.empty() ? 0.0 : realOf(text);
    return std::isfinite(value) && value > 0.0 && value <= kLargestValue ? value : 0.0;
  };
  IgesGlobal global;
  const std::string_view scale = field(13);
  if (!scale.empty()) {
    global.dModelScale = realOf(scale);
    if (!std::isfinite(global.dModelScale) || !(global.dModelScale > 0.0) ||
        global.dModelScale > kLargestValue || global.dModelScale < 1.0 / kLargestValue)
      fail("'" + strPath + "' declares the model space scale " + shown(scale) +
           " (global field 13), which is no ratio of sizes");
  }
  const std::string name(field(15));
  const std::string_view flagText = field(14);
  const long long flag = flagText.empty() ? 0 : intOf({flagText}, 0);
  // A flag the standard defines decides (the name only repeats it); without one the name
  // does, and without either the standard's default, inch.
  const UnitKind* unit = flag == 3 ? nullptr : unitOfFlag(flag);
  if (!unit)
    unit = unitOfName(name);
  if (!unit && flagText.empty())
    unit = unitOfFlag(1);
  if (!unit && flag == 3)
    fail("'" + strPath + "' names its unit '" + shown(name) +
         "' (unit flag 3), which is no unit of the IGES standard");
  if (!unit)
    fail("'" + strPath + "' declares the unit flag " + shown(flagText) +
         " (global field 14), which the IGES standard does not define, and no unit name");
  global.iFlag = unit->iFlag;
  global.dUnitMm = unit->dMm;
  global.dResolution = positive(19);
  global.dMaxCoord = positive(20);
  const long long version = field(23).empty() ? 0 : intOf({field(23)}, 0);
  global.iVersion = version >= 1 && version <= 99 ? static_cast<int>(version) : 0;
  return global;
}

std::string checkIgesText(const std::string& strText, const std::string& strPath) {
  if (strText.empty())
    fail("'" + strPath + "' is empty");
  long long counts[5] = {0, 0, 0, 0, 0};
  int section = 0;
  std::string global;
  Delimiters delimiters;
  std::string entity;
  int entityLine = -1;
  bool terminated = false;
  long long announced[4] = {0, 0, 0, 0};
  size_t lineNo = 0;

  auto flushEntity = [&]() {
    if (entityLine >= 0)
      checkEntity(entity, entityLine, delimiters, strPath);
    entity.clear();
    entityLine = -1;
  };

  size_t pos = 0;
  while (pos < strText.size()) {
    size_t end = strText.find('\n', pos);
    if (end == std::string::npos)
      end = strText.size();
    std::string_view line(strText.data() + pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty() && pos >= strText.size())
      break;
    // Blank lines and a DOS end-of-file mark after the Terminate record carry nothing.
    if (terminated && line.find_first_not_of(" \t\x1a") == std::string_view::npos)
      continue;
    if (terminated)
      fail("'" + strPath + "' goes on after its Terminate record (line " + std::to_string(lineNo) +
           ")");
    if (line.size() < 73)
      fail("'" + strPath + "' is not an IGES file of fixed 80-column records (line " +
           std::to_string(lineNo) + " is too short)");
    const char letter = line[72];
    int s = section;
    while (s < 5 && kSections[s] != letter)
      ++s;
    if (s == 5)
      fail("'" + strPath + "' has a record of no section or out of order at line " +
           std::to_string(lineNo));
    if (s > 1 && section <= 1)
      delimiters = delimitersOf(global);
    if (s > 3 && section == 3)
      flushEntity();
    section = s;
    ++counts[s];
    if (letter == 'G') {
      global.append(line.data(), 72);
    } else if (letter == 'P') {
      const int back = std::atoi(std::string(line.substr(64, 8)).c_str());
      if (back != entityLine)
        flushEntity();
      entityLine = back;
      entity.append(line.data(), 64);
    } else if (letter == 'T') {
      terminated = true;
      for (int k = 0; k < 4; ++k) {
        const std::string_view field = line.substr(8 * k, 8);
        if (field[0] != kSections[k])
          fail("'" + strPath + "' has a damaged Terminate record");
        announced[k] = std::atoll(std::string(field.substr(1)).c_str());
      }
    }
  }
  flushEntity();
  if (counts[0] == 0)
    fail("'" + strPath + "' is not an IGES file (it has no start section)");
  if (!terminated)
    fail("'" + strPath + "' is cut off: it has no Terminate record");
  static const char* const kNames[4] = {"start", "global", "directory", "parameter"};
  for (int k = 0; k < 4; ++k)
    if (announced[k] != counts[k])
      fail("'" + strPath + "' is cut off or damaged: its Terminate record announces " +
           std::to_string(announced[k]) + " " + kNames[k] + " lines, the file holds " +
           std::to_string(counts[k]));
  return global;
}

IgesInput::IgesInput(const std::string& strPath) {
  int iError = 0;
  m_iFd = postdata::io::openRegularFile(strPath, &iError);
  if (m_iFd < 0)
    fail("cannot open '" + strPath + "': " + postdata::io::openFailureText(iError));
  struct stat st {};
  if (fstat(m_iFd, &st) != 0) {
    ::close(m_iFd);
    fail("cannot read '" + strPath + "'");
  }
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pread(m_iFd, &text[done], text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  try {
    m_udGlobal = igesGlobalOf(checkIgesText(text, strPath), strPath);
  } catch (...) {
    ::close(m_iFd);
    m_iFd = -1;
    throw;
  }
}

IgesInput::~IgesInput() {
  if (m_iFd >= 0)
    ::close(m_iFd);
}

std::string IgesInput::readerPath() const { return "/proc/self/fd/" + std::to_string(m_iFd); }

} // namespace cadimport
