#!/bin/sh
# Fails, naming each place, when a C++ source of the tree is not as .clang-format lays it out.
# Run `clang-format -i` on the files it names.
set -eu
source_dir=$1
clang_format=${2:-clang-format}
cd "$source_dir"
find benchmarks builder common fuzz option_parser server symbol_file tests widgets -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
    xargs "$clang_format" --dry-run -Werror
