#include "curve_readers/hdf4/hdf4_precheck.h"

#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

namespace postdatareader {
namespace detail {

namespace {

constexpr uint16_t kTagNull = 1;
constexpr uint16_t kTagVdataHeader = 1962;
constexpr uint16_t kTagVgroup = 1965;
constexpr uint16_t kSpecialBit = 0x4000;
// Headers are small; a larger one is read only as far as this.
constexpr int32_t kMaxHeader = 1 << 20;
constexpr size_t kMaxBlocks = 1 << 16;

bool readAt(int fd, uint64_t offset, void* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got =
        pread(fd, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
    if (got <= 0) {
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// Big-endian fields of a record, every read checked against its end.
class Record {
public:
  explicit Record(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}
  bool u16(uint32_t& v) {
    if (m_bytes.size() - m_pos < 2) {
      return false;
    }
    v = (uint32_t(m_bytes[m_pos]) << 8) | m_bytes[m_pos + 1];
    m_pos += 2;
    return true;
  }
  bool u32(uint32_t& v) {
    uint32_t high = 0;
    uint32_t low = 0;
    if (!u16(high) || !u16(low)) {
      return false;
    }
    v = (high << 16) | low;
    return true;
  }
  bool skip(size_t n) {
    if (m_bytes.size() - m_pos < n) {
      return false;
    }
    m_pos += n;
    return true;
  }
  // A text stored as a 16-bit length and its characters.
  bool text() {
    uint32_t n = 0;
    return u16(n) && skip(n);
  }

private:
  std::vector<unsigned char> m_bytes;
  size_t m_pos = 0;
};

// Bytes of one value of an HDF4 number type in the file; 0 for an unknown type.
uint32_t numberTypeSize(uint32_t type) {
  constexpr uint32_t kNative = 0x1000;
  constexpr uint32_t kLittleEndian = 0x4000;
  switch (type & ~(kNative | kLittleEndian)) {
  case 3:  // unsigned char
  case 4:  // char
  case 20: // 8-bit integers
  case 21:
    return 1;
  case 22: // 16-bit integers
  case 23:
    return 2;
  case 5:  // 32-bit float
  case 24: // 32-bit integers
  case 25:
    return 4;
  case 6:  // 64-bit float
  case 26: // 64-bit integers
  case 27:
    return 8;
  default:
    return 0;
  }
}

// interlace, record count, record size, field count, the field tables, field names,
// name, class, extension tag and reference, version. The records must fit in the file:
// the library allocates room for all of them when it reads a vdata.
bool isSoundVdataHeader(Record r, uint64_t size) {
  uint32_t records = 0;
  uint32_t recordSize = 0;
  uint32_t fields = 0;
  if (!r.skip(2) || !r.u32(records) || !r.u16(recordSize) || !r.u16(fields)) {
    return false;
  }
  if (records > 0x7fffffff || uint64_t(records) * recordSize > size) {
    return false;
  }
  if (fields > 0x7fff) {
    return false;
  }
  // Types, sizes, offsets and orders of the fields: the library converts order values of
  // each type from a record of recordSize bytes, so they must agree.
  std::vector<uint32_t> table(size_t(fields) * 4);
  for (uint32_t& entry : table) {
    if (!r.u16(entry)) {
      return false;
    }
  }
  uint64_t used = 0;
  for (uint32_t i = 0; i < fields; ++i) {
    const uint32_t fieldSize = table[fields + i];
    const uint32_t order = table[3 * fields + i];
    const uint32_t typeSize = numberTypeSize(table[i]);
    if (typeSize == 0 || uint64_t(order) * typeSize != fieldSize ||
        uint64_t(table[2 * fields + i]) + fieldSize > recordSize) {
      return false;
    }
    used += fieldSize;
  }
  if (used > recordSize) {
    return false;
  }
  for (uint32_t i = 0; i < fields; ++i) {
    if (!r.text()) {
      return false;
    }
  }
  return r.text() && r.text() && r.skip(2 + 2 + 2);
}

// element count, their tags and references, name, class, extension tag and reference,
// version.
bool isSoundVgroup(Record r) {
  uint32_t elements = 0;
  return r.u16(elements) && r.skip(size_t(elements) * 4) && r.text() && r.text() &&
         r.skip(2 + 2 + 2);
}

bool isSoundRecord(int fd, uint64_t size, uint16_t tag, int32_t offset, int32_t length) {
  if (tag != kTagVdataHeader && tag != kTagVgroup) {
    return true;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(length < kMaxHeader ? length : kMaxHeader));
  if (!readAt(fd, static_cast<uint64_t>(offset), bytes.data(), bytes.size())) {
    return false;
  }
  Record record(std::move(bytes));
  return tag == kTagVdataHeader ? isSoundVdataHeader(record, size) : isSoundVgroup(record);
}

} // namespace

bool isSoundHdf4File(int fd, uint64_t size) {
  std::set<uint64_t> visited;
  uint64_t block = 4;
  while (block != 0) {
    if (!visited.insert(block).second || visited.size() > kMaxBlocks || block + 6 > size) {
      return false;
    }
    unsigned char head[6];
    if (!readAt(fd, block, head, sizeof head)) {
      return false;
    }
    const int16_t count = static_cast<int16_t>((head[0] << 8) | head[1]);
    const int32_t next = static_cast<int32_t>(
        (uint32_t(head[2]) << 24) | (uint32_t(head[3]) << 16) | (uint32_t(head[4]) << 8) | head[5]);
    if (count < 0 || block + 6 + 12 * uint64_t(count) > size || next < 0) {
      return false;
    }
    std::vector<unsigned char> dds(12 * size_t(count));
    if (!dds.empty() && !readAt(fd, block + 6, dds.data(), dds.size())) {
      return false;
    }
    for (int i = 0; i < count; ++i) {
      const unsigned char* d = dds.data() + 12 * i;
      const uint16_t tag = static_cast<uint16_t>((d[0] << 8) | d[1]);
      const int32_t offset = static_cast<int32_t>((uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) |
                                                  (uint32_t(d[6]) << 8) | d[7]);
      const int32_t length = static_cast<int32_t>((uint32_t(d[8]) << 24) | (uint32_t(d[9]) << 16) |
                                                  (uint32_t(d[10]) << 8) | d[11]);
      if (tag == kTagNull || (offset == -1 && length == -1)) {
        continue; // unused descriptor, or an element without data yet
      }
      if (offset < 0 || length < 0 || uint64_t(offset) + uint64_t(length) > size) {
        return false;
      }
      if ((tag & kSpecialBit) == 0 && !isSoundRecord(fd, size, tag, offset, length)) {
        return false;
      }
    }
    block = static_cast<uint64_t>(next);
  }
  return true;
}

} // namespace detail
} // namespace postdatareader
