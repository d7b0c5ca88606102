// How the program's HDF5 result files are read, shared by every HDF5 reader.
//
// Accepts: groups and datasets reached by hard links inside the one open file;
// two-dimensional datasets of one row per component and one column per item (a
// one-dimensional dataset is one row, a scalar one value); integer, float and text
// attributes; char "name" datasets of one name per column.
// Leaves: missing content as "absent" (0, empty text, no dataset); nothing missing is
// an error. Every probe runs with the library's error printing saved, switched off and
// restored, so a caller's own setting (h5py's, a host's) is never changed.
// Never: follows soft or external links (a link may point back to an ancestor or into
// another file), reads a dataset whose values lie outside the file (external storage, a
// virtual dataset: openDataset throws FileLoaderError naming it), reads more than a
// dataset holds, allocates from a count the file does not back, or shuts the HDF5
// library down (other users in the process share it).
#pragma once

#include <hdf5.h>

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace postdatareader {
namespace hdf5 {

// Longest text of a text attribute or a name column; longer ones are cut.
constexpr size_t kMaxText = 1023;

// Owns one HDF5 identifier and closes it with the matching close function.
class Handle {
public:
  using Closer = herr_t (*)(hid_t);
  Handle() = default;
  Handle(hid_t id, Closer close) : m_id(id), m_close(close) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : m_id(other.m_id), m_close(other.m_close) { other.m_id = -1; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      m_id = other.m_id;
      m_close = other.m_close;
      other.m_id = -1;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  hid_t get() const { return m_id; }
  explicit operator bool() const { return m_id >= 0; }
  void reset();

private:
  hid_t m_id = -1;
  Closer m_close = nullptr;
};

// Switches the library's automatic error printing off for as long as one of these is
// alive on the thread, and gives back the setting found before the first of them: the
// one of H5Eset_auto2 or of the older H5Eset_auto1. Guards nest; saving and restoring
// happen under one lock, and a setting the host made meanwhile is left as it made it.
class ErrorPrintingOff {
public:
  ErrorPrintingOff();
  ~ErrorPrintingOff();
  ErrorPrintingOff(const ErrorPrintingOff&) = delete;
  ErrorPrintingOff& operator=(const ErrorPrintingOff&) = delete;
};

// True for a readable regular file with the HDF5 signature.
bool isHdf5File(const std::string& path);
// The file opened read-only; an invalid handle when it does not open.
Handle openFile(const std::string& path);
// Descriptor of a file opened through the default (POSIX) driver, -1 otherwise.
int fileDescriptor(hid_t file);
// Size of the open file in bytes (0 when unknown): the bound for counts read from it.
unsigned long long fileSize(hid_t file);

// A child group or dataset reached by a hard link; invalid when absent or of another kind.
// A dataset with external storage or a virtual layout throws FileLoaderError naming it.
Handle openGroup(hid_t parent, const std::string& name);
Handle openDataset(hid_t parent, const std::string& name);
bool hasDataset(hid_t parent, const std::string& name);
// The object's path in the file ("/MODEL_0/SYSTEM_1"), empty when it cannot be told.
std::string objectName(hid_t object);

// Objects of the open file met so far, each by its address: a group or dataset reached
// by a second link is the same object again.
class VisitedObjects {
public:
  // True the first time an object is seen (and when it cannot be told apart).
  bool firstVisit(hid_t object);
  void clear() { m_seen.clear(); }

private:
  std::set<std::pair<unsigned long, haddr_t>> m_seen;
};

// Throws FileLoaderError: the object is one read before, reached by a second link.
[[noreturn]] void refuseSecondLink(hid_t object);
// Number of links in a group (0 when it cannot be told).
unsigned long long memberCount(hid_t group);

// "%s_%i" of a kind word and a number: BODY_1, TIME_3, SIGNAL_0.
std::string numberedName(const char* kind, long long number);

// Integer attribute: 0 when missing or not numeric; the first value of an array.
int readIntAttribute(hid_t object, const char* name);
// Float attribute: false (value unchanged) when missing or not numeric.
bool readFloatAttribute(hid_t object, const char* name, float& value);
// Text attribute, ended at its first zero byte and cut to kMaxText characters; empty
// when missing. A char array, a fixed-length or a variable-length string is a text.
std::string readTextAttribute(hid_t object, const char* name);

// Valid name characters are letters, digits, '-' and '_'. Cut everything before the
// first and after the last valid one; inside, a run of other characters becomes its
// first character when that is a blank or a tab and disappears otherwise.
std::string cleanName(const std::string& name);

// A numeric dataset seen as rows x columns.
class Matrix {
public:
  Matrix() = default;
  // Opens the dataset; false (and an empty matrix) when it is absent, not numeric or of
  // rank above two.
  bool open(hid_t parent, const std::string& name);
  bool isOpen() const { return static_cast<bool>(m_dataset); }
  hid_t id() const { return m_dataset.get(); }
  hsize_t rows() const { return m_rows; }
  hsize_t columns() const { return m_columns; }
  // Columns the file can actually hold: a dataset whose storage (allowing for the
  // strongest compression) is far smaller than its extent has declared more columns
  // than it backs, and is taken for as many as its storage can hold.
  hsize_t backedColumns() const;

  // Reads rows [0, rowCount) of columns [first, first + count) into block, laid out
  // rowCount x count (row r, column k at r * count + k). memType: H5T_NATIVE_FLOAT,
  // H5T_NATIVE_INT, ... False when the library cannot read them.
  bool read(hsize_t rowCount, hsize_t first, hsize_t count, hid_t memType, void* block) const;
  // Reads rows [firstRow, firstRow + rowCount) of columns [0, count) straight into a
  // table of tableRows x tableColumns values at row tableRow (the row-major layout of
  // contour tables), so no copy is needed.
  bool readIntoTable(hsize_t firstRow, hsize_t rowCount, hsize_t count, hid_t memType, void* table,
                     hsize_t tableRows, hsize_t tableColumns, hsize_t tableRow) const;

  // Visits the columns [0, count) in slices: visit(first, n, block) with block laid out
  // rowCount x n. Slices are as wide as a fixed memory budget allows (at least 512
  // columns), so memory does not grow with the dataset. False when a read failed; the
  // slices before it were visited.
  template <class T, class Visit>
  bool forEachSlice(hsize_t rowCount, hsize_t count, hid_t memType, Visit&& visit) const {
    std::vector<T> block;
    return forEachSlice(rowCount, count, memType, block, std::forward<Visit>(visit));
  }
  // The same with a caller's block, kept between calls so that reading frame after
  // frame does not map fresh memory for every dataset.
  template <class T, class Visit>
  bool forEachSlice(hsize_t rowCount, hsize_t count, hid_t memType, std::vector<T>& block,
                    Visit&& visit) const {
    if (rowCount == 0 || count == 0)
      return true;
    const hsize_t width = sliceWidth(rowCount, count);
    if (block.size() < rowCount * width)
      block.resize(static_cast<size_t>(rowCount * width));
    for (hsize_t first = 0; first < count; first += width) {
      const hsize_t n = count - first < width ? count - first : width;
      if (!read(rowCount, first, n, memType, block.data()))
        return false;
      visit(first, n, static_cast<const T*>(block.data()));
    }
    return true;
  }

  // Byte offset in the file of the values when they are stored as one run of native
  // floats (rank two, no filters, no external files, storage allocated), so rows can be
  // read from the file directly. False otherwise.
  bool plainFloatStorage(unsigned long long& offset) const;

  // Columns of a slice for rowCount rows.
  static hsize_t sliceWidth(hsize_t rowCount, hsize_t count);

private:
  Handle m_dataset;
  hsize_t m_rows = 0;
  hsize_t m_columns = 0;
};

// All values of a numeric dataset of at most maxValues values, row by row; empty when
// absent, unreadable or larger.
std::vector<float> readFloats(hid_t parent, const std::string& name, size_t maxValues);
// The first row of an integer dataset, at most maxColumns columns; empty when absent.
std::vector<int> readIntRow(hid_t parent, const std::string& name, size_t maxColumns);

// Names of a char name dataset of L rows and n columns: name i is column i, L characters
// ended at the first zero byte, then cleaned. At most `count` names; empty when absent.
std::vector<std::string> readNames(hid_t parent, const std::string& name, size_t count);

// Numbered groups KIND_1, KIND_2, ... until the first that does not open;
// visit(group, number) for each. The count of links bounds the walk.
template <class Visit> void visitNumbered(hid_t parent, const char* kind, Visit&& visit) {
  const unsigned long long bound = memberCount(parent);
  for (unsigned long long number = 1; number <= bound; ++number) {
    Handle group = openGroup(parent, numberedName(kind, static_cast<long long>(number)));
    if (!group)
      break;
    visit(group.get(), static_cast<long long>(number));
  }
}

// Numbered groups KIND_1 to KIND_count, skipping those that do not open.
template <class Visit>
void visitNumbered(hid_t parent, const char* kind, long long count, Visit&& visit) {
  for (long long number = 1; number <= count; ++number) {
    Handle group = openGroup(parent, numberedName(kind, number));
    if (group)
      visit(group.get(), number);
  }
}

} // namespace hdf5
} // namespace postdatareader
