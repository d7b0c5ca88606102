#pragma once

namespace postdata {

template <typename T> struct ArrayDeleter {
  void operator()(T* p) const { delete[] p; }
};

// Curve value arrays may come from the arrays kept for the next load
// (io/value_arrays.h); this frees any array of doubles, whichever way it was made.
void fnReleaseValueArray(double* pdValues) noexcept;

template <> struct ArrayDeleter<double> {
  void operator()(double* p) const { fnReleaseValueArray(p); }
};

template <typename T> struct ScalarDeleter {
  void operator()(T* p) const { delete p; }
};

// Reference-counted pointer; every copy shares one heap-allocated count.
template <typename T, typename D = ScalarDeleter<T>> class CSmartPtr {
public:
  CSmartPtr() : m_pT(nullptr), m_piCount(new int(1)) {}
  explicit CSmartPtr(T* p) : m_pT(p), m_piCount(new int(1)) {}
  CSmartPtr(const CSmartPtr& other) : m_pT(other.m_pT), m_piCount(other.m_piCount) { ++*m_piCount; }
  CSmartPtr& operator=(const CSmartPtr& other) {
    if (m_piCount != other.m_piCount) {
      release();
      m_pT = other.m_pT;
      m_piCount = other.m_piCount;
      ++*m_piCount;
    }
    return *this;
  }
  ~CSmartPtr() { release(); }

  T* get() const { return m_pT; }
  T& operator*() const { return *m_pT; }
  T* operator->() const { return m_pT; }
  T& operator[](long i) const { return m_pT[i]; }
  int useCount() const { return *m_piCount; }
  explicit operator bool() const { return m_pT != nullptr; }

private:
  void release() {
    if (--*m_piCount == 0)
      destroy(m_piCount, m_pT);
    m_piCount = nullptr;
    m_pT = nullptr;
  }
  // Kept out of line: inlined, the compiler cannot tell that a copy still holding the
  // count keeps it above zero, and warns of a use after free.
  [[gnu::noinline]] static void destroy(int* piCount, T* pT) {
    delete piCount;
    D()(pT);
  }

  T* m_pT;
  int* m_piCount;
};

using DoubleArraySmartPtrType = CSmartPtr<double, ArrayDeleter<double>>;

} // namespace postdata
