#!/usr/bin/env python3
"""Rewrites the generated wrapper source of _pypostdata in place.

The generator's own wording and exception types differ from what the module
promises its scripts in a few places; this step makes them agree:

* a call that matches no overload raises NotImplementedError with the text
  "Wrong number of arguments for overloaded function '<name>'." and one
  prototype per candidate in the form "    m(postdata::X *,int,int)";
* a float argument outside the float range, infinities included, is an
  overflow error;
* the argument-count message of functions taking several arguments is the
  interpreter's own, as its argument parser words it
  ("f() takes exactly 2 arguments (1 given)");
* the documentation string of an overloaded function lists each candidate as
  "m(int a, int b = -1) -> R", and a result that is an object of a wrapped
  class is named by its class alone.

* the generated runtime keeps scripts from crashing the interpreter: a delete_
  leaves its pointer object cleared and tells the module's registry; a pointer
  object that owns an object of a class without a proxy is freed through the
  class's delete_ instead of warning about a leak; taking ownership with
  own(True) (thisown = True) counts the runtime's module reference, so deleting
  the object later does not free the type table under the module; a computed
  'this' attribute is not used after its last reference is dropped.

Every rewrite must apply at least once; a generator whose output no longer
matches fails the build instead of producing a module with the wrong texts.

Usage: postprocess.py <wrapper.cxx>
"""

import re
import sys


def fail(message):
    sys.stderr.write("postprocess.py: %s\n" % message)
    sys.exit(1)


def split_params(text):
    """Splits a parameter list at the commas outside <> and ()."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


# ---------------------------------------------------------------- overload errors

OVERLOAD_FAIL = re.compile(
    r'SWIG_Python_RaiseOrModifyTypeError\("Wrong number or type of arguments for '
    r"overloaded function '(?P<name>\w+)'\.\\n\"\s*"
    r'"  Possible C/C\+\+ prototypes are:\\n"(?P<protos>(?:\s*"    [^"]*\\n")+)\);'
)
PROTOTYPE = re.compile(r'"    (?P<qname>[\w:]+)\((?P<params>[^"]*)\)(?P<const> const)?\\n"')


def rewrite_prototype(match):
    qname, params = match.group("qname"), match.group("params")
    scope, _, method = qname.rpartition("::")
    if not scope:
        return '"    %s(%s)\\n"' % (method, params)
    if method == scope.rpartition("::")[2]:
        # A constructor has no object argument.
        return '"    %s(%s)\\n"' % (method, params)
    args = [scope + " *"] + ([params] if params else [])
    return '"    %s(%s)\\n"' % (method, ",".join(args))


def rewrite_overload_fail(match):
    protos = PROTOTYPE.sub(rewrite_prototype, match.group("protos"))
    return (
        "SWIG_SetErrorMsg(PyExc_NotImplementedError, \"Wrong number of arguments for "
        "overloaded function '%s'.\\n\"\n    \"  Possible C/C++ prototypes are:\\n\"%s);"
        % (match.group("name"), protos)
    )


# ---------------------------------------------------------------- docstrings

METHOD_ENTRY = re.compile(
    r'(?P<head>\{ "(?P<name>\w+)", \w+, METH_\w+, )(?P<doc>"(?:[^"\\]|\\.)*"(?:\s*"(?:[^"\\]|\\.)*")*)\}'
)
STRING_PIECE = re.compile(r'"((?:[^"\\]|\\.)*)"')
SIGNATURE = re.compile(r"^(?P<name>\w+)\((?P<params>.*)\)(?: -> (?P<result>.+))?$")


def c_string_value(literal_sequence):
    return "".join(STRING_PIECE.findall(literal_sequence)).replace("\\n", "\n")


def c_string_literal(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def simplify_result(result, classes):
    if result and result.endswith(" *") and result[:-2] in classes:
        return result[:-2]
    return result


def overload_signature(line, classes):
    """ "X_m(X self, int a, int b=-1) -> R" becomes "m(int a, int b = -1) -> R"."""
    sig = SIGNATURE.match(line)
    if not sig:
        fail("unexpected documentation line %r" % line)
    name, result = sig.group("name"), simplify_result(sig.group("result"), classes)
    params = split_params(sig.group("params"))
    if params and params[0].endswith(" self"):
        cls = params[0][: -len(" self")]
        if name.startswith(cls + "_"):
            name = name[len(cls) + 1 :]
        params = params[1:]
    elif name.startswith("new_") or name in classes:
        name = name[4:] if name.startswith("new_") else name
        result = None
    params = [re.sub(r"^(.*?\S)=(\S.*)$", r"\1 = \2", p) for p in params]
    text = "%s(%s)" % (name, ", ".join(params))
    return text + (" -> %s" % result if result else "")


def rewrite_docs(source, overloaded, classes):
    table_start = source.index("static PyMethodDef SwigMethods[] = {")
    table_end = source.index("{ NULL, NULL, 0, NULL }", table_start)
    table = source[table_start:table_end]
    seen = set()

    def rewrite_entry(match):
        name = match.group("name")
        doc = c_string_value(match.group("doc"))
        lines = [l for l in doc.split("\n") if l]
        if name in overloaded:
            seen.add(name)
            lines = [overload_signature(l, classes) for l in lines]
        else:
            fixed = []
            for line in lines:
                sig = SIGNATURE.match(line)
                if sig and sig.group("result"):
                    line = line[: sig.start("result")] + simplify_result(sig.group("result"), classes)
                fixed.append(line)
            lines = fixed
        return match.group("head") + c_string_literal("\n".join(lines)) + "}"

    table = METHOD_ENTRY.sub(rewrite_entry, table)
    missing = overloaded - seen
    if missing:
        fail("no documentation entry for %s" % ", ".join(sorted(missing)))
    return source[:table_start] + table + source[table_end:]


# ---------------------------------------------------------------- runtime

DELETE_WRAPPER = re.compile(
    r"(SWIGINTERN PyObject \*_wrap_delete_\w+\(PyObject \*self, PyObject \*args\) \{.*?)"
    r"(\n  resultobj = SWIG_Py_Void\(\);)",
    re.S,
)


def rewrite_runtime(source):
    deletes = len(re.findall(r"SWIGINTERN PyObject \*_wrap_delete_\w+\(PyObject \*self, PyObject \*args\) \{", source))
    source, count = DELETE_WRAPPER.subn(
        lambda m: m.group(1) + "\n  pypostdata_note_deleted(swig_obj[0], argp1);" + m.group(2), source
    )
    if count == 0 or count != deletes:
        fail("delete wrappers: %d of %d rewritten" % (count, deletes))

    source = substitute(
        r'      const char \*name = SWIG_TypePrettyName\(ty\);\n'
        r'      printf\("swig/python detected a memory leak of type \'%s\', no destructor found\.\\n", \(name \? name : "unknown"\)\);',
        "      pypostdata_destroy_unregistered(v);",
        source,
        "the destroy of classes without a proxy",
    )
    source = substitute(
        r"(SWIGRUNTIME void\nSwigPyObject_dealloc\(PyObject \*v\))",
        r"SWIGINTERN void pypostdata_destroy_unregistered(PyObject *v);\n\n\1",
        source,
        "the declaration of the destroy of classes without a proxy",
    )
    source = substitute(
        r"(SwigPyObject_acquire\(PyObject\* v, PyObject \*SWIGUNUSEDPARM\(args\)\)\n\{\n"
        r"  SwigPyObject \*sobj = \(SwigPyObject \*\)v;\n)"
        r"  sobj->own = SWIG_POINTER_OWN;",
        r"\1  /* the dealloc of an owning object releases one module reference */\n"
        r"  if (sobj->own != SWIG_POINTER_OWN) Py_XINCREF(Swig_Capsule_global);\n"
        r"  sobj->own = SWIG_POINTER_OWN;",
        source,
        "the module reference of own(True)",
    )
    source = substitute(
        r"(obj = PyObject_GetAttr\(pyobj, ?SWIG_This\(\)\);\n\s*if \(obj\) \{\n)(\s*)Py_DECREF\(obj\);",
        r"\1\2/* a computed 'this' held by this call alone dies with the reference */\n"
        r"\2if (Py_REFCNT(obj) == 1) { Py_DECREF(obj); return 0; }\n\2Py_DECREF(obj);",
        source,
        "the lifetime of a computed 'this'",
    )
    return source


# ---------------------------------------------------------------- main

def substitute(pattern, replacement, source, what, flags=0):
    result, count = re.subn(pattern, replacement, source, flags=flags)
    if count == 0:
        fail("pattern for %s not found" % what)
    return result


def main():
    if len(sys.argv) != 2:
        fail("usage: postprocess.py <wrapper.cxx>")
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        source = f.read()

    overloaded = set(m.group("name") for m in OVERLOAD_FAIL.finditer(source))
    # Binary operators dispatch without an overload error; their candidates still show
    # in the documentation as those of any overloaded function.
    overloaded |= set(re.findall(r"SWIGINTERN PyObject \*_wrap_(\w+)__SWIG_0\(", source))
    classes = set(re.findall(r'\{ "(\w+)_swigregister", ', source))
    source = substitute(OVERLOAD_FAIL, rewrite_overload_fail, source, "overload errors")

    source = substitute(
        r"# define SWIG_Float_Overflow_Check\(X\) \(\(X < -FLT_MAX \|\| X > FLT_MAX\) && SWIG_isfinite\(X\)\)",
        "# define SWIG_Float_Overflow_Check(X) ((X < -FLT_MAX || X > FLT_MAX))",
        source,
        "the float range check",
    )

    source = substitute(
        r'"%s expected %s%d arguments, got %d",\s*name, \(min == max \? "" : "(at least|at most) "\), \(int\)(min|max), \(int\)l\)',
        lambda m: '"%%s() takes %%s %%d argument%%s (%%d given)", name, (min == max ? "exactly" : "%s"), '
        "(int)%s, (%s == 1 ? \"\" : \"s\"), (int)l)" % (m.group(1), m.group(2), m.group(2)),
        source,
        "the argument-count messages",
    )

    source = rewrite_docs(source, overloaded, classes)
    source = rewrite_runtime(source)

    with open(path, "w", encoding="utf-8") as f:
        f.write(source)


if __name__ == "__main__":
    main()
