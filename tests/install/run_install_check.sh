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
