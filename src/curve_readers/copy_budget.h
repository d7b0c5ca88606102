#pragma once

#include <cstddef>
#include <string>

#include "loaders/file_loader.h"

namespace postdatareader {

// Bounds the curve copies one regrouping makes. Regrouping places a line's curves into
// every group whose object the line names, and a small file can name its objects in a way
// that asks for millions of copies. The budget is set where the curves are read
// (a fixed multiple of them) and charged where a copy is made; exceeding it ends the
// reading with a FileLoaderError. Without a budget in scope, charging costs nothing.
class CopyBudget {
public:
  explicit CopyBudget(std::size_t limit) : m_uiLeft(limit), m_pudOuter(current()) {
    current() = this;
  }
  ~CopyBudget() { current() = m_pudOuter; }
  CopyBudget(const CopyBudget&) = delete;
  CopyBudget& operator=(const CopyBudget&) = delete;

  static void charge(std::size_t copies) {
    CopyBudget* budget = current();
    if (!budget)
      return;
    if (copies > budget->m_uiLeft)
      throw FileLoaderError("The file asks for more curve copies than its curves justify.");
    budget->m_uiLeft -= copies;
  }

  // Copies allowed for a file of this many curves: a line lands in a handful of groups.
  static std::size_t forCurves(std::size_t curves) { return 8 * curves + 4096; }

private:
  static CopyBudget*& current() {
    thread_local CopyBudget* budget = nullptr;
    return budget;
  }
  std::size_t m_uiLeft;
  CopyBudget* m_pudOuter;
};

} // namespace postdatareader
