#pragma once

#include "io/file_loader_error.h"

namespace postdatareader {

// Thrown by a curve reader whose format the file does not have: the error number says
// why (1107 content of another form, 1105 a file it needs cannot be opened), and the
// loader words the reason only when no later reading takes the file.
class ContentMismatch : public FileLoaderError {
public:
  explicit ContentMismatch(int errorNumber)
      : FileLoaderError(std::string()), m_iErrNum(errorNumber) {}
  int errorNumber() const { return m_iErrNum; }

private:
  int m_iErrNum;
};

} // namespace postdatareader
