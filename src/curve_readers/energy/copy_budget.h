#pragma once

#include <cstddef>
#include <string>

#include "io/file_loader_error.h"

namespace postdatareader {

// Bounds the memory of the curve copies one regrouping makes. Regrouping places a line's
// curves into every group whose object the line names, and a small file can name its
// objects so that it asks for millions of copies, each with its own names. The budget, in
// bytes, is set from the size of the file and charged where a copy is made; exceeding it
// ends the reading with a FileLoaderError. Without a budget in scope, charging is free.
class CopyBudget {
public:
  explicit CopyBudget(std::size_t limit) : m_uiLeft(limit), m_pudOuter(current()) {
    current() = this;
  }
  ~CopyBudget() { current() = m_pudOuter; }
  CopyBudget(const CopyBudget&) = delete;
  CopyBudget& operator=(const CopyBudget&) = delete;

  static void charge(std::size_t bytes) {
    CopyBudget* budget = current();
    if (!budget)
      return;
    if (bytes > budget->m_uiLeft)
      throw FileLoaderError("The file asks for more curve copies than its size justifies.");
    budget->m_uiLeft -= bytes;
  }

  // Bytes of copies allowed for a file of this size. A real file's curves hold many
  // samples each, so their copies (which share the samples) cost far less than the file.
  static std::size_t forFile(unsigned long long fileBytes) {
    return static_cast<std::size_t>(16 * fileBytes) + (std::size_t(4) << 20);
  }

private:
  static CopyBudget*& current() {
    thread_local CopyBudget* budget = nullptr;
    return budget;
  }
  std::size_t m_uiLeft;
  CopyBudget* m_pudOuter;
};

} // namespace postdatareader
