"""pip install . : the library, the extension module and the helper programs are built
with CMake and installed with the package.

The wheel holds the package (pypostdata/, with _pypostdata and its proxy module), the
shared library in the environment's lib/ (the module finds it relative to itself, as
in a CMake install) and the IGES converter and HDF4 reader programs in its bin/ (the
library finds them as lib/../bin). POSTDATA_CMAKE_BUILD_DIR names a configured CMake
build tree to take the binaries from instead of building them in build-pip/cmake.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
STAGING = os.path.join(ROOT, "build-pip")


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(postdata VERSION ([0-9.]+)", f.read()).group(1)


def run(*command):
    print(" ".join(command), flush=True)
    subprocess.run(command, check=True)


class CMakeBuild(build_ext):
    """Builds the module through CMake and stages what the wheel holds."""

    def build_extension(self, ext):
        build = os.environ.get("POSTDATA_CMAKE_BUILD_DIR")
        if not build:
            build = os.path.join(STAGING, "cmake")
            # The package's folder relative to the data folder of the interpreter that
            # installs it (lib/python3.X/site-packages in a venv), so that the module finds
            # the library the way a CMake install does.
            python_dir = os.path.relpath(sysconfig.get_path("platlib"), sysconfig.get_path("data"))
            run("cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                "-DPOSTDATA_BUILD_TESTS=OFF", "-DPOSTDATA_BUILD_BENCH=OFF", "-DPOSTDATA_BUILD_EXAMPLES=OFF",
                "-DPython3_EXECUTABLE=" + sys.executable, "-DPOSTDATA_PYTHON_INSTALL_DIR=" + python_dir)
            run("cmake", "--build", build, "-j", str(min(os.cpu_count() or 1, 8)))
        prefix = tempfile.mkdtemp(prefix="install-", dir=STAGING)
        try:
            run("cmake", "--install", build, "--prefix", prefix)
            package = os.path.dirname(glob.glob(os.path.join(prefix, "lib", "python3*", "*", "pypostdata",
                                                             "__init__.py"))[0])
            target = os.path.join(os.path.abspath(self.build_lib), "pypostdata")
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(package, target)
            # The library under its soname (the name the module asks for) and the programs.
            data = os.path.join(STAGING, "data")
            shutil.rmtree(data, ignore_errors=True)
            os.makedirs(os.path.join(data, "lib"))
            os.makedirs(os.path.join(data, "bin"))
            libraries = []
            for library in glob.glob(os.path.join(prefix, "lib", "libpostdata.so.*")):
                name = os.path.basename(library)
                if name.count(".") == 2:  # libpostdata.so.N
                    shutil.copy(library, os.path.join(data, "lib", name))
                    libraries.append(os.path.join(data, "lib", name))
            programs = []
            for name in ("CadImporterTest", "postdata_hdf4_reader"):
                program = os.path.join(prefix, "bin", name)
                if os.path.exists(program):
                    shutil.copy(program, os.path.join(data, "bin", name))
                    programs.append(os.path.join(data, "bin", name))
            self.distribution.data_files = [("lib", libraries), ("bin", programs)]
        finally:
            shutil.rmtree(prefix, ignore_errors=True)


os.makedirs(STAGING, exist_ok=True)
setup(
    name="pypostdata",
    version=project_version(),
    description="Occupant-safety simulation results and crash-test curves in Python",
    long_description=open(os.path.join(ROOT, "README.md")).read(),
    long_description_content_type="text/markdown",
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["pypostdata"],
    package_dir={"pypostdata": "python/pypostdata"},
    ext_modules=[Extension("pypostdata._pypostdata", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    entry_points={"console_scripts": ["pypostdata = pypostdata.cli:main"]},
    options={"build": {"build_base": os.path.join(STAGING, "setuptools")},
             "egg_info": {"egg_base": STAGING}},
    zip_safe=False,
)
