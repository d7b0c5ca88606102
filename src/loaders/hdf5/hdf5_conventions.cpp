#include "loaders/hdf5/hdf5_conventions.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "io/hdf5_lock.h"
#include "io/regular_file.h"
#include "loaders/file_loader.h"

namespace postdatareader {
namespace hdf5 {

namespace {

// Attributes are small; a larger one is refused rather than allocated for.
constexpr unsigned long long kMaxAttributeBytes = 1ull << 24;
// Values per slice of a two-dimensional read (4 MB of floats).
constexpr hsize_t kSliceValues = 1u << 20;
// Floor for the slice width. Above 2048 rows the budget alone would give narrower slices, so from
// there on a slice grows with the row count beyond kSliceValues.
constexpr hsize_t kMinSliceColumns = 512;
// Deflate cannot shrink data by more than about 1:1032; a little room above that.
constexpr long double kMaxCompression = 1100.0L;

// A name with a slash would be a path through several links, of which the link query describes
// just the last, so a soft link in the middle would be followed unnoticed. "." would name the
// parent group itself.
bool isPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != ".";
}

// True when `name` is a hard link of `parent`; soft and external links are not followed.
bool isHardLink(hid_t parent, const std::string& name) {
  if (parent < 0 || !isPlainName(name))
    return false;
  // The result is positive for an existing link, zero for none and negative on failure; the last
  // two are both treated as absent.
  if (H5Lexists(parent, name.c_str(), H5P_DEFAULT) <= 0)
    return false;
  H5L_info_t info;
  if (H5Lget_info(parent, name.c_str(), &info, H5P_DEFAULT) < 0)
    return false;
  return info.type == H5L_TYPE_HARD;
}

// Opens the regular file behind `path` once and hands the library the descriptor's
// own name, so that what is checked is what is opened.
class CheckedPath {
public:
  explicit CheckedPath(const std::string& path) {
    m_fd = postdata::io::openRegularFile(path);
    if (m_fd >= 0) {
      // Opening this name reaches the file behind the descriptor even if the path has been renamed
      // or replaced meanwhile. It works only while m_fd is open, so the CheckedPath has to outlive
      // the library call that uses path().
      std::string proc = "/proc/self/fd/" + std::to_string(m_fd);
      m_path = ::access(proc.c_str(), R_OK) == 0 ? proc : path;
    }
  }
  ~CheckedPath() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  CheckedPath(const CheckedPath&) = delete;
  CheckedPath& operator=(const CheckedPath&) = delete;
  bool ok() const { return m_fd >= 0; }
  const char* path() const { return m_path.c_str(); }

private:
  int m_fd = -1;
  std::string m_path;
};

// Number of elements of an attribute, or -1 when it cannot be told or is too large.
long long attributeElements(hid_t attribute, size_t elementSize) {
  Handle space(H5Aget_space(attribute), H5Sclose);
  if (!space)
    return -1;
  const hssize_t n = H5Sget_simple_extent_npoints(space.get());
  // Dividing the limit avoids an overflow in n * elementSize. With 4-byte elements, up to 16777216
  // / 4 = 4194304 elements pass.
  if (n < 0 || elementSize == 0 ||
      static_cast<unsigned long long>(n) > kMaxAttributeBytes / elementSize)
    return -1;
  return static_cast<long long>(n);
}

Handle openAttribute(hid_t object, const char* name) {
  if (object < 0 || name == nullptr)
    return Handle();
  if (H5Aexists(object, name) <= 0)
    return Handle();
  return Handle(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
}

// Reads the first value of a numeric attribute as memType into value.
bool readFirstNumber(hid_t object, const char* name, hid_t memType, size_t size, void* value) {
  ErrorPrintingOff quiet;
  Handle attribute = openAttribute(object, name);
  if (!attribute)
    return false;
  Handle type(H5Aget_type(attribute.get()), H5Tclose);
  if (!type)
    return false;
  const H5T_class_t cls = H5Tget_class(type.get());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT)
    return false;
  const long long n = attributeElements(attribute.get(), size);
  if (n < 1)
    return false;
  // H5Aread transfers the whole attribute and has no partial read, so the buffer must hold all n
  // elements although only the first is used.
  std::vector<unsigned char> values(static_cast<size_t>(n) * size);
  if (H5Aread(attribute.get(), memType, values.data()) < 0)
    return false;
  std::memcpy(value, values.data(), size);
  return true;
}

// The text need not contain a zero byte, so size is tested before text[n] is looked at.
std::string textUpToZero(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && n < kMaxText && text[n] != '\0')
    ++n;
  return std::string(text, n);
}

} // namespace

void Handle::reset() {
  if (m_id >= 0 && m_close != nullptr) {
    ErrorPrintingOff quiet;
    m_close(m_id);
  }
  // Marks the handle as empty, so that a second reset, or the destructor after an explicit one,
  // does not close the identifier twice.
  m_id = -1;
}

namespace {

// The setting found when printing was switched off, and how many guards hold it off.
struct SavedPrinting {
  int depth = 0;
  bool saved = false;
  bool version2 = true;
  H5E_auto2_t function2 = nullptr;
  H5E_auto1_t function1 = nullptr;
  void* data = nullptr;
};

std::mutex& printingLock() {
  static std::mutex lock;
  return lock;
}

#ifdef H5_HAVE_THREADSAFE
// A thread-safe library keeps an error stack, and so a setting, per thread.
SavedPrinting& savedPrinting() {
  thread_local SavedPrinting saved;
  return saved;
}
#else
// Otherwise there is one setting for the process, shared by every thread's loads.
SavedPrinting& savedPrinting() {
  static SavedPrinting saved;
  return saved;
}
#endif

// True while printing is off as a guard left it.
bool printingIsOff(bool version2) {
  void* data = nullptr;
  if (version2) {
    H5E_auto2_t function = nullptr;
    return H5Eget_auto2(H5E_DEFAULT, &function, &data) >= 0 && function == nullptr;
  }
  H5E_auto1_t function = nullptr;
  return H5Eget_auto1(&function, &data) >= 0 && function == nullptr;
}

} // namespace

ErrorPrintingOff::ErrorPrintingOff() {
  std::lock_guard<std::mutex> hold(printingLock());
  SavedPrinting& saved = savedPrinting();
  if (saved.depth++ > 0)
    return;
  // A function set through the older H5Eset_auto1 can only be asked for and given back
  // through H5Eget_auto1 / H5Eset_auto1.
  unsigned version2 = 1;
  saved.version2 = H5Eauto_is_v2(H5E_DEFAULT, &version2) < 0 || version2 != 0;
  if (saved.version2) {
    saved.saved = H5Eget_auto2(H5E_DEFAULT, &saved.function2, &saved.data) >= 0;
    if (saved.saved)
      H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  } else {
    saved.saved = H5Eget_auto1(&saved.function1, &saved.data) >= 0;
    if (saved.saved)
      H5Eset_auto1(nullptr, nullptr);
  }
}

ErrorPrintingOff::~ErrorPrintingOff() {
  std::lock_guard<std::mutex> hold(printingLock());
  SavedPrinting& saved = savedPrinting();
  if (--saved.depth > 0 || !saved.saved)
    return;
  saved.saved = false;
  // A host that set its own printing meanwhile keeps what it set.
  if (!printingIsOff(saved.version2))
    return;
  if (saved.version2)
    H5Eset_auto2(H5E_DEFAULT, saved.function2, saved.data);
  else
    H5Eset_auto1(saved.function1, saved.data);
}

bool isHdf5File(const std::string& path) {
  CheckedPath checked(path);
  if (!checked.ok())
    return false;
  // The general loader probes every file here, outside the HDF5 loader's own guard.
  [[maybe_unused]] const postdata::io::Hdf5Guard guard;
  ErrorPrintingOff quiet;
  return H5Fis_hdf5(checked.path()) > 0;
}

Handle openFile(const std::string& path) {
  CheckedPath checked(path);
  if (!checked.ok())
    return Handle();
  ErrorPrintingOff quiet;
  // The library opens a descriptor of its own here, so the returned handle stays usable after
  // checked closes its descriptor at the end of this function.
  return Handle(H5Fopen(checked.path(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
}

int fileDescriptor(hid_t file) {
  ErrorPrintingOff quiet;
  Handle access(H5Fget_access_plist(file), H5Pclose);
  // Only for this driver is the handle fetched below known to point to an int descriptor, which
  // the cast at the end relies on. The descriptor still belongs to the library; a caller must not
  // close it.
  if (!access || H5Pget_driver(access.get()) != H5FD_SEC2)
    return -1;
  void* handle = nullptr;
  if (H5Fget_vfd_handle(file, access.get(), &handle) < 0 || handle == nullptr)
    return -1;
  return *static_cast<int*>(handle);
}

unsigned long long fileSize(hid_t file) {
  hsize_t size = 0;
  ErrorPrintingOff quiet;
  if (file < 0 || H5Fget_filesize(file, &size) < 0)
    return 0;
  return size;
}

Handle openGroup(hid_t parent, const std::string& name) {
  ErrorPrintingOff quiet;
  if (!isHardLink(parent, name))
    return Handle();
  // The link check does not tell what kind of object the link leads to; opening a dataset as a
  // group fails here and gives an invalid handle.
  return Handle(H5Gopen2(parent, name.c_str(), H5P_DEFAULT), H5Gclose);
}

Handle openDataset(hid_t parent, const std::string& name) {
  ErrorPrintingOff quiet;
  if (!isHardLink(parent, name))
    return Handle();
  Handle dataset(H5Dopen2(parent, name.c_str(), H5P_DEFAULT), H5Dclose);
  if (!dataset)
    return dataset;
  // Values kept in other files would be read from wherever they point: any file the
  // process can read, a FIFO that blocks, a device without end.
  Handle create(H5Dget_create_plist(dataset.get()), H5Pclose);
  if (!create)
    return Handle();
  const int external = H5Pget_external_count(create.get());
  const bool virtualLayout = H5Pget_layout(create.get()) == H5D_VIRTUAL;
  if (external != 0 || virtualLayout) {
    std::string shown = objectName(dataset.get());
    if (shown.empty())
      shown = name;
    throw FileLoaderError("The dataset \"" + shown + "\" " +
                          (virtualLayout ? "is a virtual dataset, whose values come from other "
                                           "datasets or files"
                                         : "keeps its values in other files (external storage)") +
                          "; it is not read.");
  }
  return dataset;
}

std::string objectName(hid_t object) {
  ErrorPrintingOff quiet;
  const ssize_t length = H5Iget_name(object, nullptr, 0);
  if (length <= 0 || static_cast<size_t>(length) > 4 * kMaxText)
    return std::string();
  std::string name(static_cast<size_t>(length) + 1, '\0');
  if (H5Iget_name(object, &name[0], name.size()) <= 0)
    return std::string();
  name.resize(static_cast<size_t>(length));
  return name;
}

void refuseSecondLink(hid_t object) {
  // The same object again would make the same entities (curves, frame) once more per
  // link, however small the file.
  const char* kind = H5Iget_type(object) == H5I_DATASET ? "dataset" : "group";
  throw FileLoaderError(std::string("The ") + kind + " \"" + objectName(object) +
                        "\" is one read before, reached by a second link; it is not read "
                        "again.");
}

bool VisitedObjects::firstVisit(hid_t object) {
  ErrorPrintingOff quiet;
  H5O_info_t info;
  if (object < 0 || H5Oget_info2(object, &info, H5O_INFO_BASIC) < 0)
    return true;
  return m_seen.emplace(info.fileno, info.addr).second;
}

// Opens the dataset and closes it again at once, so true means that it really opens, not merely
// that a link of that name exists. Its element type is not looked at.
bool hasDataset(hid_t parent, const std::string& name) {
  return static_cast<bool>(openDataset(parent, name));
}

// Links of all kinds count, also those to datasets and soft links, so for visitNumbered this is an
// upper bound and not the number of numbered groups.
unsigned long long memberCount(hid_t group) {
  ErrorPrintingOff quiet;
  H5G_info_t info;
  if (group < 0 || H5Gget_info(group, &info) < 0)
    return 0;
  return info.nlinks;
}

std::string numberedName(const char* kind, long long number) {
  return std::string(kind) + "_" + std::to_string(number);
}

// A stored 0 and a missing attribute give the same result; a caller that must tell them apart
// cannot do so with this function.
int readIntAttribute(hid_t object, const char* name) {
  int value = 0;
  if (!readFirstNumber(object, name, H5T_NATIVE_INT, sizeof(int), &value))
    return 0;
  return value;
}

bool readFloatAttribute(hid_t object, const char* name, float& value) {
  float read = 0.0f;
  if (!readFirstNumber(object, name, H5T_NATIVE_FLOAT, sizeof(float), &read))
    return false;
  value = read;
  return true;
}

// Handles three storage forms in turn: an array of one-byte integers whose elements together make
// one text, variable-length strings, and fixed-length strings. From an array of strings only the
// first is returned.
std::string readTextAttribute(hid_t object, const char* name) {
  ErrorPrintingOff quiet;
  Handle attribute = openAttribute(object, name);
  if (!attribute)
    return std::string();
  Handle type(H5Aget_type(attribute.get()), H5Tclose);
  if (!type)
    return std::string();
  const H5T_class_t cls = H5Tget_class(type.get());
  if (cls == H5T_INTEGER && H5Tget_size(type.get()) == 1) {
    // The program's own form: an array of chars.
    const long long n = attributeElements(attribute.get(), 1);
    if (n < 1)
      return std::string();
    std::vector<char> text(static_cast<size_t>(n));
    if (H5Aread(attribute.get(), H5T_NATIVE_SCHAR, text.data()) < 0)
      return std::string();
    return textUpToZero(text.data(), text.size());
  }
  if (cls != H5T_STRING)
    return std::string();
  if (H5Tis_variable_str(type.get()) > 0) {
    Handle space(H5Aget_space(attribute.get()), H5Sclose);
    const long long n = attributeElements(attribute.get(), sizeof(char*));
    if (!space || n < 1)
      return std::string();
    // The predefined type H5T_C_S1 cannot be modified, so a copy is given the variable length and
    // the character set.
    Handle memType(H5Tcopy(H5T_C_S1), H5Tclose);
    // The character set must match: the library converts none.
    if (!memType || H5Tset_size(memType.get(), H5T_VARIABLE) < 0 ||
        H5Tset_cset(memType.get(), H5Tget_cset(type.get())) < 0)
      return std::string();
    std::vector<char*> texts(static_cast<size_t>(n), nullptr);
    if (H5Aread(attribute.get(), memType.get(), texts.data()) < 0)
      return std::string();
    // An element may come back as a null pointer, which counts as empty text.
    std::string text = texts[0] ? textUpToZero(texts[0], std::strlen(texts[0])) : std::string();
    // H5Aread allocated the strings that texts points to. They are released here with the same
    // memory type and space, after the first one has been copied.
    H5Dvlen_reclaim(memType.get(), space.get(), H5P_DEFAULT, texts.data());
    return text;
  }
  const size_t size = H5Tget_size(type.get());
  const long long n = attributeElements(attribute.get(), size);
  if (n < 1)
    return std::string();
  // Using the file's own type in memory keeps length, padding and character set as stored, so no
  // conversion is needed.
  Handle memType(H5Tcopy(type.get()), H5Tclose);
  if (!memType)
    return std::string();
  std::vector<char> text(static_cast<size_t>(n) * size);
  if (H5Aread(attribute.get(), memType.get(), text.data()) < 0)
    return std::string();
  // The buffer holds n strings of size bytes each; limiting the scan to size keeps it within the
  // first one, which need not end in a zero byte.
  return textUpToZero(text.data(), size);
}

// For example, " my  part/01 " is first trimmed to "my  part/01"; the two blanks then become one
// and the slash disappears, giving "my part01". A name without a valid character becomes empty.
std::string cleanName(const std::string& name) {
  // Plain range comparisons keep the result independent of the locale; bytes of non-ASCII
  // characters count as invalid.
  auto valid = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  size_t begin = 0;
  while (begin < name.size() && !valid(name[begin]))
    ++begin;
  size_t end = name.size();
  while (end > begin && !valid(name[end - 1]))
    --end;
  std::string clean;
  clean.reserve(end - begin);
  for (size_t i = begin; i < end;) {
    if (valid(name[i])) {
      clean += name[i++];
      continue;
    }
    // Only the first character of a run decides: "a /b" becomes "a b", but "a/ b" becomes "ab".
    if (name[i] == ' ' || name[i] == '\t')
      clean += name[i];
    while (i < end && !valid(name[i]))
      ++i;
  }
  return clean;
}

bool Matrix::open(hid_t parent, const std::string& name) {
  // Drops the previous dataset first, so a failed open does not leave the old one readable through
  // this object.
  m_dataset.reset();
  m_rows = m_columns = 0;
  Handle dataset = openDataset(parent, name);
  if (!dataset)
    return false;
  ErrorPrintingOff quiet;
  Handle type(H5Dget_type(dataset.get()), H5Tclose);
  if (!type)
    return false;
  const H5T_class_t cls = H5Tget_class(type.get());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT)
    return false;
  Handle space(H5Dget_space(dataset.get()), H5Sclose);
  if (!space)
    return false;
  const H5S_class_t spaceClass = H5Sget_simple_extent_type(space.get());
  const int rank = H5Sget_simple_extent_ndims(space.get());
  hsize_t dims[2] = {0, 0};
  if (spaceClass == H5S_NULL) {
    // No values: an empty matrix.
  } else if (spaceClass == H5S_SCALAR) {
    m_rows = m_columns = 1;
  } else if (rank == 1 || rank == 2) {
    // The rank has been checked before this call because it writes one entry per dimension and
    // dims has room for two.
    if (H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank)
      return false;
    m_rows = rank == 2 ? dims[0] : 1;
    m_columns = rank == 2 ? dims[1] : dims[0];
  } else {
    return false;
  }
  // Stored last, so an open matrix has the rows and columns that belong to its dataset.
  m_dataset = std::move(dataset);
  return true;
}

hsize_t Matrix::backedColumns() const {
  if (!m_dataset || m_rows == 0 || m_columns == 0)
    return 0;
  ErrorPrintingOff quiet;
  Handle type(H5Dget_type(m_dataset.get()), H5Tclose);
  const size_t elementSize = type ? H5Tget_size(type.get()) : 0;
  if (elementSize == 0)
    return 0;
  // Floating point avoids an integer overflow for huge declared extents. For 2 x 1000000 floats
  // the nominal size is 8000000 bytes; with 1000 bytes stored, at most 1100000 are credited, which
  // gives 1000000 * 0.1375 = 137500 columns. A dataset without allocated storage gives 0.
  const long double nominal = static_cast<long double>(m_rows) * m_columns * elementSize;
  const long double held =
      static_cast<long double>(H5Dget_storage_size(m_dataset.get())) * kMaxCompression;
  if (held >= nominal)
    return m_columns;
  return static_cast<hsize_t>(m_columns * (held / nominal));
}

// With 8 rows the budget gives 1048576 / 8 = 131072 columns; with 4096 rows it gives 256, which is
// raised to 512. The result does not exceed count, and zero rows are handled apart to avoid a
// division by zero.
hsize_t Matrix::sliceWidth(hsize_t rowCount, hsize_t count) {
  hsize_t width = rowCount == 0 ? count : kSliceValues / rowCount;
  if (width < kMinSliceColumns)
    width = kMinSliceColumns;
  return width < count ? width : count;
}

namespace {

// Selects rows [firstRow, +rowCount) x columns [first, +count) of a rank 0-2 space.
bool selectBlock(hid_t space, hsize_t firstRow, hsize_t rowCount, hsize_t first, hsize_t count) {
  const int rank = H5Sget_simple_extent_ndims(space);
  // A scalar space has no dimensions to select a hyperslab in, so the only block accepted is its
  // single value.
  if (rank == 0)
    return firstRow == 0 && rowCount == 1 && first == 0 && count == 1 && H5Sselect_all(space) >= 0;
  if (rank == 1) {
    if (firstRow != 0 || rowCount != 1)
      return false;
    return H5Sselect_hyperslab(space, H5S_SELECT_SET, &first, nullptr, &count, nullptr) >= 0;
  }
  const hsize_t start[2] = {firstRow, first};
  const hsize_t size[2] = {rowCount, count};
  return H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, size, nullptr) >= 0;
}

} // namespace

bool Matrix::plainFloatStorage(unsigned long long& offset) const {
  if (!m_dataset)
    return false;
  ErrorPrintingOff quiet;
  Handle space(H5Dget_space(m_dataset.get()), H5Sclose);
  Handle type(H5Dget_type(m_dataset.get()), H5Tclose);
  Handle create(H5Dget_create_plist(m_dataset.get()), H5Pclose);
  // Each condition excludes a layout in which the bytes in the file are not simply the matrix:
  // another byte order or element type, chunked or compact storage, filtered data, or values kept
  // in external files.
  if (!space || !type || !create || H5Sget_simple_extent_ndims(space.get()) != 2 ||
      H5Tequal(type.get(), H5T_NATIVE_FLOAT) <= 0 ||
      H5Pget_layout(create.get()) != H5D_CONTIGUOUS || H5Pget_nfilters(create.get()) != 0 ||
      H5Pget_external_count(create.get()) != 0)
    return false;
  const haddr_t address = H5Dget_offset(m_dataset.get());
  if (address == HADDR_UNDEF)
    return false;
  offset = address;
  return true;
}

bool Matrix::read(hsize_t rowCount, hsize_t first, hsize_t count, hid_t memType,
                  void* block) const {
  // The subtraction cannot wrap because first <= m_columns has been tested before it, whereas
  // first + count could overflow and pass.
  if (!m_dataset || rowCount > m_rows || first > m_columns || count > m_columns - first)
    return false;
  if (rowCount == 0 || count == 0)
    return true;
  ErrorPrintingOff quiet;
  Handle fileSpace(H5Dget_space(m_dataset.get()), H5Sclose);
  if (!fileSpace || !selectBlock(fileSpace.get(), 0, rowCount, first, count))
    return false;
  const hsize_t values = rowCount * count;
  // The block is described as one run of values. The library fills it in the row-major order of
  // the file selection, which yields the rowCount x count layout.
  Handle memSpace(H5Screate_simple(1, &values, nullptr), H5Sclose);
  if (!memSpace)
    return false;
  return H5Dread(m_dataset.get(), memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT, block) >=
         0;
}

bool Matrix::readIntoTable(hsize_t firstRow, hsize_t rowCount, hsize_t count, hid_t memType,
                           void* table, hsize_t tableRows, hsize_t tableColumns,
                           hsize_t tableRow) const {
  if (!m_dataset || firstRow > m_rows || rowCount > m_rows - firstRow || count > m_columns ||
      tableRow > tableRows || rowCount > tableRows - tableRow || count > tableColumns)
    return false;
  if (rowCount == 0 || count == 0)
    return true;
  ErrorPrintingOff quiet;
  Handle fileSpace(H5Dget_space(m_dataset.get()), H5Sclose);
  if (!fileSpace || !selectBlock(fileSpace.get(), firstRow, rowCount, 0, count))
    return false;
  // The memory space describes the whole table and the selection just the target cells; the others
  // keep their values. With tableRow 2, rowCount 3 and count 80 in a 6 x 100 table, rows 2 to 4
  // are written in columns 0 to 79.
  const hsize_t dims[2] = {tableRows, tableColumns};
  Handle memSpace(H5Screate_simple(2, dims, nullptr), H5Sclose);
  const hsize_t start[2] = {tableRow, 0};
  const hsize_t size[2] = {rowCount, count};
  if (!memSpace ||
      H5Sselect_hyperslab(memSpace.get(), H5S_SELECT_SET, start, nullptr, size, nullptr) < 0)
    return false;
  return H5Dread(m_dataset.get(), memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT, table) >=
         0;
}

std::vector<float> readFloats(hid_t parent, const std::string& name, size_t maxValues) {
  Matrix matrix;
  if (!matrix.open(parent, name) || matrix.columns() == 0 ||
      matrix.rows() > maxValues / matrix.columns())
    return {};
  // Whole rows are read one slice at a time and laid out row by row again.
  std::vector<float> values(static_cast<size_t>(matrix.rows() * matrix.columns()));
  const hsize_t columns = matrix.columns();
  const bool ok = matrix.forEachSlice<float>(
      matrix.rows(), columns, H5T_NATIVE_FLOAT, [&](hsize_t first, hsize_t n, const float* block) {
        // A slice holds n columns per row, the result holds all of them, so each row piece is
        // copied to its own offset first within the full row.
        for (hsize_t r = 0; r < matrix.rows(); ++r)
          std::memcpy(&values[r * columns + first], block + r * n, n * sizeof(float));
      });
  // After a failed slice the values already copied are discarded, so a caller does not get a
  // partly filled table.
  return ok ? values : std::vector<float>();
}

std::vector<int> readIntRow(hid_t parent, const std::string& name, size_t maxColumns) {
  Matrix matrix;
  if (!matrix.open(parent, name) || matrix.rows() == 0)
    return {};
  const hsize_t count = matrix.columns() < maxColumns ? matrix.columns() : maxColumns;
  std::vector<int> values(static_cast<size_t>(count));
  if (!matrix.read(1, 0, count, H5T_NATIVE_INT, values.data()))
    return {};
  return values;
}

std::vector<std::string> readNames(hid_t parent, const std::string& name, size_t count) {
  Matrix matrix;
  if (count == 0 || !matrix.open(parent, name))
    return {};
  const hsize_t length = matrix.rows() < kMaxText ? matrix.rows() : kMaxText;
  // The column count is cut to what the storage can back before names are reserved, so a large
  // declared extent or count does not cause a large allocation.
  const hsize_t backed = matrix.backedColumns();
  const hsize_t columns = backed < count ? backed : count;
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(columns));
  std::vector<char> text(static_cast<size_t>(length));
  const bool ok = matrix.forEachSlice<signed char>(
      length, columns, H5T_NATIVE_SCHAR, [&](hsize_t, hsize_t n, const signed char* block) {
        for (hsize_t k = 0; k < n; ++k) {
          for (hsize_t r = 0; r < length; ++r)
            text[r] = static_cast<char>(block[r * n + k]);
          // A name that is empty after cleaning is still added, so that the index of a name stays
          // its column number.
          names.push_back(cleanName(textUpToZero(text.data(), text.size())));
        }
      });
  if (!ok)
    names.clear();
  return names;
}

} // namespace hdf5
} // namespace postdatareader
