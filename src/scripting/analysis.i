// The analysis operations (analysis/analysis.h) for pypostdata.analysis, which is the
// layer scripts use. Arrays cross through the buffer protocol: inputs are C-contiguous
// float64 buffers, outputs writable ones of the right length. Invalid input is a
// ValueError carrying the library's message; the work runs without the interpreter lock.

%{
#include <cstring>

#include "analysis/analysis.h"

namespace {

// A float64 buffer held for the duration of a call.
class AnalysisBuffer {
public:
  AnalysisBuffer() { std::memset(&view_, 0, sizeof view_); }
  AnalysisBuffer(const AnalysisBuffer&) = delete;
  AnalysisBuffer& operator=(const AnalysisBuffer&) = delete;
  ~AnalysisBuffer() {
    if (held_)
      PyBuffer_Release(&view_);
  }

  bool get(PyObject* object, const char* what, bool writable = false) {
    int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
    if (PyObject_GetBuffer(object, &view_, flags) != 0) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "%s must be a contiguous%s float64 array", what,
                   writable ? " writable" : "");
      return false;
    }
    held_ = true;
    const char* f = view_.format ? view_.format : "B";
    if (*f == '@' || *f == '=' || *f == '<')
      ++f;
    if (view_.itemsize != sizeof(double) || std::strcmp(f, "d") != 0) {
      PyErr_Format(PyExc_TypeError, "%s must be a float64 array", what);
      return false;
    }
    return true;
  }
  const double* data() const { return static_cast<const double*>(view_.buf); }
  double* out() const { return static_cast<double*>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len) / sizeof(double); }

private:
  Py_buffer view_;
  bool held_ = false;
};

bool analysis_same_length(std::initializer_list<const AnalysisBuffer*> buffers, const char* what) {
  std::size_t n = (*buffers.begin())->size();
  for (const AnalysisBuffer* b : buffers)
    if (b->size() != n) {
      PyErr_Format(PyExc_ValueError, "%s must have equal lengths", what);
      return false;
    }
  return true;
}

// Runs work without the interpreter lock; a std::invalid_argument becomes ValueError,
// an allocation failure MemoryError. Answers false with the error set.
template <class Work> bool analysis_run(Work work) {
  std::string message;
  int kind = 0;
  Py_BEGIN_ALLOW_THREADS
  try {
    work();
  } catch (const std::invalid_argument& e) {
    kind = 1;
    message = e.what();
  } catch (const std::bad_alloc&) {
    kind = 2;
  } catch (const std::exception& e) {
    kind = 3;
    message = e.what();
  }
  Py_END_ALLOW_THREADS
  if (kind == 1)
    PyErr_SetString(PyExc_ValueError, message.c_str());
  else if (kind == 2)
    PyErr_NoMemory();
  else if (kind == 3)
    PyErr_SetString(PyExc_RuntimeError, message.c_str());
  return kind == 0;
}

PyObject* analysis_rating_tuple(const postdata::analysis::Rating& r) {
  return Py_BuildValue("(dddddsnn)", r.corridor, r.phase, r.magnitude, r.slope, r.overall,
                       postdata::analysis::gradeName(r.grade), static_cast<Py_ssize_t>(r.shift),
                       static_cast<Py_ssize_t>(r.samples));
}

} // namespace
%}

%inline %{
// uniform_step(t) -> dt after the uniform-sampling checks.
PyObject* analysis_uniform_step(PyObject* t) {
  AnalysisBuffer bt;
  if (!bt.get(t, "t"))
    return nullptr;
  double dt = 0.0;
  if (!analysis_run([&] { dt = postdata::analysis::uniformStep(bt.data(), bt.size()); }))
    return nullptr;
  return PyFloat_FromDouble(dt);
}

// (a0, a1, a2, b1, b2) of one pass of the CFC filter.
PyObject* analysis_cfc_coefficients(int cfc, double dt) {
  postdata::analysis::CfcCoefficients c{};
  if (!analysis_run([&] { c = postdata::analysis::cfcCoefficients(cfc, dt); }))
    return nullptr;
  return Py_BuildValue("(ddddd)", c.a0, c.a1, c.a2, c.b1, c.b2);
}

// Filters x into out (same length; may be x).
PyObject* analysis_cfc(PyObject* x, double dt, int cfc, PyObject* out) {
  AnalysisBuffer bx, bo;
  if (!bx.get(x, "x") || !bo.get(out, "out", true) || !analysis_same_length({&bx, &bo}, "x and out"))
    return nullptr;
  if (!analysis_run([&] { postdata::analysis::cfcFilter(bx.data(), bx.size(), dt, cfc, bo.out()); }))
    return nullptr;
  Py_RETURN_NONE;
}

// out = sqrt of the sum of squares of the components (a sequence of arrays).
PyObject* analysis_resultant(PyObject* components, PyObject* out) {
  PyObject* seq = PySequence_Fast(components, "components must be a sequence of arrays");
  if (!seq)
    return nullptr;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(seq);
  std::vector<AnalysisBuffer> buffers(static_cast<std::size_t>(count));
  std::vector<const double*> pointers;
  AnalysisBuffer bo;
  bool ok = bo.get(out, "out", true);
  for (Py_ssize_t k = 0; ok && k < count; ++k) {
    ok = buffers[k].get(PySequence_Fast_GET_ITEM(seq, k), "a component");
    if (ok && buffers[k].size() != bo.size()) {
      PyErr_SetString(PyExc_ValueError, "the components must have equal lengths");
      ok = false;
    }
    if (ok)
      pointers.push_back(buffers[k].data());
  }
  Py_DECREF(seq);
  if (!ok)
    return nullptr;
  if (!analysis_run([&] {
        postdata::analysis::resultant(pointers.data(), pointers.size(), bo.size(), bo.out());
      }))
    return nullptr;
  Py_RETURN_NONE;
}

// out = linear interpolation of (x, y) at t (numpy.interp semantics).
PyObject* analysis_resample(PyObject* x, PyObject* y, PyObject* t, PyObject* out) {
  AnalysisBuffer bx, by, bt, bo;
  if (!bx.get(x, "x") || !by.get(y, "y") || !bt.get(t, "t") || !bo.get(out, "out", true) ||
      !analysis_same_length({&bx, &by}, "x and y") || !analysis_same_length({&bt, &bo}, "t and out"))
    return nullptr;
  if (!analysis_run([&] {
        postdata::analysis::resample(bx.data(), by.data(), bx.size(), bt.data(), bt.size(),
                                     bo.out());
      }))
    return nullptr;
  Py_RETURN_NONE;
}

// (value, t1, t2, i1, i2)
PyObject* analysis_hic(PyObject* t, PyObject* a, double window) {
  AnalysisBuffer bt, ba;
  if (!bt.get(t, "t") || !ba.get(a, "a") || !analysis_same_length({&bt, &ba}, "t and a"))
    return nullptr;
  postdata::analysis::HicResult r{};
  if (!analysis_run([&] { r = postdata::analysis::hic(bt.data(), ba.data(), bt.size(), window); }))
    return nullptr;
  return Py_BuildValue("(dddnn)", r.value, r.t1, r.t2, static_cast<Py_ssize_t>(r.i1),
                       static_cast<Py_ssize_t>(r.i2));
}

PyObject* analysis_a3ms(PyObject* t, PyObject* a, bool continuous) {
  AnalysisBuffer bt, ba;
  if (!bt.get(t, "t") || !ba.get(a, "a") || !analysis_same_length({&bt, &ba}, "t and a"))
    return nullptr;
  double v = 0.0;
  if (!analysis_run([&] { v = postdata::analysis::a3ms(bt.data(), ba.data(), bt.size(), continuous); }))
    return nullptr;
  return PyFloat_FromDouble(v);
}

// (value, kind, time, nte, ntf, nce, ncf, index)
PyObject* analysis_nij(PyObject* t, PyObject* fx, PyObject* fz, PyObject* my, double fzcTension,
                       double fzcCompression, double mycFlexion, double mycExtension, double d) {
  AnalysisBuffer bt, bx, bz, bm;
  if (!bt.get(t, "t") || !bx.get(fx, "fx") || !bz.get(fz, "fz") || !bm.get(my, "my") ||
      !analysis_same_length({&bt, &bx, &bz, &bm}, "t, fx, fz and my"))
    return nullptr;
  const postdata::analysis::NijConstants c{fzcTension, fzcCompression, mycFlexion, mycExtension, d};
  postdata::analysis::NijResult r{};
  if (!analysis_run([&] {
        r = postdata::analysis::nij(bt.data(), bx.data(), bz.data(), bm.data(), bt.size(), c);
      }))
    return nullptr;
  static const char* const kinds[] = {"NTE", "NTF", "NCE", "NCF"};
  return Py_BuildValue("(dsdddddn)", r.value, kinds[static_cast<int>(r.kind)], r.time, r.nte, r.ntf,
                       r.nce, r.ncf, static_cast<Py_ssize_t>(r.index));
}

// (value, time, index)
PyObject* analysis_vc(PyObject* t, PyObject* d, double scale, double d0) {
  AnalysisBuffer bt, bd;
  if (!bt.get(t, "t") || !bd.get(d, "d") || !analysis_same_length({&bt, &bd}, "t and d"))
    return nullptr;
  postdata::analysis::VcResult r{};
  if (!analysis_run([&] { r = postdata::analysis::vc(bt.data(), bd.data(), bt.size(), scale, d0); }))
    return nullptr;
  return Py_BuildValue("(ddn)", r.value, r.time, static_cast<Py_ssize_t>(r.index));
}

PyObject* analysis_tibia_index(PyObject* mx, PyObject* my, PyObject* fz, double mc, double fc) {
  AnalysisBuffer bx, by, bz;
  if (!bx.get(mx, "mx") || !by.get(my, "my") || !bz.get(fz, "fz") ||
      !analysis_same_length({&bx, &by, &bz}, "mx, my and fz"))
    return nullptr;
  double v = 0.0;
  if (!analysis_run([&] {
        v = postdata::analysis::tibiaIndex(bx.data(), by.data(), bz.data(), bx.size(), mc, fc);
      }))
    return nullptr;
  return PyFloat_FromDouble(v);
}

PyObject* analysis_bric(PyObject* wx, PyObject* wy, PyObject* wz) {
  AnalysisBuffer bx, by, bz;
  if (!bx.get(wx, "wx") || !by.get(wy, "wy") || !bz.get(wz, "wz"))
    return nullptr;
  double v = 0.0;
  if (!analysis_run([&] {
        v = postdata::analysis::bric(bx.data(), bx.size(), by.data(), by.size(), bz.data(),
                                     bz.size());
      }))
    return nullptr;
  return PyFloat_FromDouble(v);
}

// (corridor, phase, magnitude, slope, overall, grade, shift, samples) of c against r, both
// on the same 10 kHz grid.
PyObject* analysis_iso18571(PyObject* r, PyObject* c) {
  AnalysisBuffer br, bc;
  if (!br.get(r, "reference") || !bc.get(c, "comparison") ||
      !analysis_same_length({&br, &bc}, "reference and comparison"))
    return nullptr;
  postdata::analysis::Rating rating{};
  if (!analysis_run([&] { rating = postdata::analysis::iso18571(br.data(), bc.data(), br.size()); }))
    return nullptr;
  return analysis_rating_tuple(rating);
}

// The same after cutting both curves to their common interval at 10 kHz (times in s).
PyObject* analysis_iso18571_curves(PyObject* xr, PyObject* yr, PyObject* xc, PyObject* yc) {
  AnalysisBuffer bxr, byr, bxc, byc;
  if (!bxr.get(xr, "reference x") || !byr.get(yr, "reference y") ||
      !bxc.get(xc, "comparison x") || !byc.get(yc, "comparison y") ||
      !analysis_same_length({&bxr, &byr}, "the reference's x and y") ||
      !analysis_same_length({&bxc, &byc}, "the comparison's x and y"))
    return nullptr;
  postdata::analysis::Rating rating{};
  if (!analysis_run([&] {
        rating = postdata::analysis::iso18571(bxr.data(), byr.data(), bxr.size(), bxc.data(),
                                              byc.data(), bxc.size());
      }))
    return nullptr;
  return analysis_rating_tuple(rating);
}
%}
