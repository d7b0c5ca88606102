#include "loaders/file_loader.h"

namespace postdatareader {

// Out of line so the vtable has one home in the library.
CFLFileLoader::~CFLFileLoader() = default;

} // namespace postdatareader
