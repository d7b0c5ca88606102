#!/usr/bin/env bash
# Installs the build into a temporary prefix, then configures, builds and runs a small
# program that finds the package with find_package(postdata CONFIG REQUIRED).
set -euo pipefail
build_dir=$1
src_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
CMAKE_PREFIX_PATH="$work/prefix" cmake -S "$src_dir/tests/install/app" -B "$work/app" >/dev/null
cmake --build "$work/app" >/dev/null
"$work/app/app" "$src_dir/examples/data/iges/bracket.igs"

# Only the public headers are installed, and the library exports only the public API.
test -f "$work/prefix/include/postdata/loaders/curves/th_loader.h"
test -f "$work/prefix/include/postdata/analysis.h"
test ! -e "$work/prefix/include/postdata/io/text_scanner.h"
test ! -e "$work/prefix/include/postdata/loaders/kn3/kn3_internal.h"
library=$(find "$work/prefix" -name 'libpostdata.so.*' -type f | head -n 1)
nm -DC --defined-only "$library" > "$work/symbols"
if grep -q 'postdata::io::TextScanner::' "$work/symbols"; then
  echo "internal symbols are exported from $library" >&2
  exit 1
fi
grep -q 'postdatareader::CFLThLoader::fnLoadModel' "$work/symbols"

# The installed Python package imports from any folder with its metadata, and the installed
# command runs without PYTHONPATH and knows the project's version.
version=$(sed -n 's/^project(postdata VERSION \([0-9.]*\).*/\1/p' "$src_dir/CMakeLists.txt")
site=$(ls -d "$work"/prefix/lib/python3*/dist-packages 2>/dev/null | head -n 1 || true)
if [ -n "$site" ] && [ -d "$site/pypostdata" ]; then
  (cd "$work" && PYTHONPATH="$site" /usr/bin/python3 -c \
     "import importlib.metadata, pypostdata, sys; sys.exit(0 if pypostdata.CFLThLoader().fnLoadModel('$src_dir/examples/data/th/sled.frc') and importlib.metadata.version('pypostdata') == pypostdata.__version__ == '$version' else 1)")
  (cd "$work" && env -u PYTHONPATH "$work/prefix/bin/pypostdata" info "$src_dir/examples/data/th/sled.frc" >/dev/null)
  test "$(cd "$work" && env -u PYTHONPATH "$work/prefix/bin/pypostdata" --version)" = "pypostdata $version"
  # Reached through a link from another folder, as from /usr/local/bin.
  mkdir "$work/elsewhere" && ln -s "$work/prefix/bin/pypostdata" "$work/elsewhere/pypostdata"
  (cd "$work" && env -u PYTHONPATH "$work/elsewhere/pypostdata" --version >/dev/null)
fi
