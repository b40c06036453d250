#!/usr/bin/env bash
# Configures and builds the plug-in alone in a fresh tree with the packages
# the plug-in must not need hidden from find_package (GoogleTest, Google
# Benchmark, Boost.Program_options, Threads and jsoncpp's package
# configuration, whose headers are then found by path), then runs the link
# checks on what it built. Fails when any step fails.
# Usage: plugin_only.sh SOURCE_DIR TREE GENERATOR CXX BUILD_TYPE WERROR LINK_CHECK...
#   BUILD_TYPE may be empty; WERROR is ON or OFF.
#   LINK_CHECK is the link check's command; the built duzoriz.so is added
#   as its last argument.
set -uo pipefail
source_dir=${1:?source directory} tree=${2:?scratch tree} generator=${3:?generator}
compiler=${4:?compiler} build_type=${5?build type} werror=${6:?werror}
shift 6
[ $# -gt 0 ] || { echo "no link check command" >&2; exit 2; }
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$tree"
cmake -S "$source_dir" -B "$tree" -G "$generator" \
    -DDUZORIZ_PLUGIN_ONLY=ON \
    -DDUZORIZ_WERROR="$werror" \
    -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_boost_program_options=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_jsoncpp=ON ||
    fail "the plug-in alone does not configure"
# Everything the tree builds: the plug-in (and its stripped copy), no other
# library.
cmake --build "$tree" || fail "the plug-in alone does not build"
plugin="$tree/src/duzoriz.so"
[ -f "$plugin" ] || fail "the build made no $plugin"
others=$(find "$tree" -name '*.so*' ! -name duzoriz.so)
[ -z "$others" ] || fail "the tree built other libraries than the plug-in:"$'\n'"$others"
"$@" "$plugin" || fail "link checks of the plug-in built alone"
echo "the plug-in alone configures, builds and passes its link checks"
