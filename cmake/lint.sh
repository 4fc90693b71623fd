#!/bin/bash
# Checks of the tree that no compiler makes:
# - library sources hold no raw non-ASCII bytes (texts are Latin-1 and
#   written as \x escapes), and only the platform layer, the device kit
#   and tests include testing.hpp;
# - no file includes another library's src/, by an #include path or by an
#   include folder of the build;
# - every target is made by the helpers of cmake/VornTargets.cmake: no
#   add_library/add_executable and no call of a _vorn_* function outside
#   cmake/;
# - with a build folder (its vorn-targets.txt): only test code
#   (vorn_tests, vorn_test_program, vorn_internal TEST_CODE, ...) is built
#   from a tests/ folder or includes a testing header, directly or through
#   a header of the tree that does;
# - every C and C++ file is clang-format clean, when clang-format is there.
set -uo pipefail
root=$1
build=${2:-}
cd "$root"
in_git=0
git rev-parse --is-inside-work-tree >/dev/null 2>&1 && in_git=1
if [[ $in_git -eq 1 ]]; then
  mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
  mapfile -t cmakes < <(git ls-files -co --exclude-standard -- 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake')
else
  mapfile -t sources < <(find . -path './build*' -prune -o \( -name '*.[ch]' -o -name '*.cc' -o -name '*.[ch]pp' \) -print)
  mapfile -t cmakes < <(find . -path './build*' -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print)
fi
status=0
fail() {
  echo "$1"
  status=1
}

lib_sources=()
others=()
all_sources=()
for f in "${sources[@]}"; do
  f=${f#./}
  [[ -f "$f" ]] || continue
  all_sources+=("$f")
  case "$f" in */tests/* | */fuzz/* | testing/* | fiscal/emulator/testing/* | bench/*) continue ;; esac
  lib_sources+=("$f")
  # The device kit serves the simulated port: it is test code that ships nowhere.
  [[ "$f" == platform/* || "$f" == simulators/devcore/* ]] || others+=("$f")
done
if [[ ${#lib_sources[@]} -gt 0 ]] && LC_ALL=C grep -n -P '[^\x00-\x7F]' "${lib_sources[@]}" | head -20 | grep -a .; then
  fail "raw non-ASCII bytes in library sources (write them as \\x escapes)"
fi
if [[ ${#others[@]} -gt 0 ]] && grep -n '#include[[:space:]]*[<"]vorn/plat/testing.hpp' "${others[@]}"; then
  fail "vorn/plat/testing.hpp included outside the platform layer and tests"
fi

# The object runtime raises with long jumps: a jump skips any destructor,
# so its sources hold no object that has one, and no C++ exception.
objects_src=()
for f in "${lib_sources[@]}"; do
  [[ "$f" == objects/*/src/* ]] && objects_src+=("$f")
done
if [[ ${#objects_src[@]} -gt 0 ]] && grep -n -E \
  'std::(string|vector|unique_ptr|shared_ptr|lock_guard|unique_lock|scoped_lock)\b|\btry[[:space:]]*\{|\bcatch[[:space:]]*\(' \
  "${objects_src[@]}"; then
  fail "objects/*/src: a long jump would skip this destructor or exception handler"
fi

# Targets that are not test code, built from test code: a test-side archive
# declared as an ordinary one links the shipped platform layer, which lacks
# the test seams, wherever the linker drops the other copy.
if [[ -n $build && -f $build/vorn-targets.txt ]]; then
  # The testing headers: vorn/plat/testing*.hpp and every header of the tree
  # that includes one, by the name it is included with (its path under its
  # include/ folder, or its file name).
  names=('vorn/plat/testing[A-Za-z0-9_]*\.hpp')
  headers=()
  for f in "${all_sources[@]}"; do
    [[ $f == *.h || $f == *.hpp ]] && [[ $f != platform/* ]] && headers+=("$f")
  done
  grown=1
  while [[ $grown -eq 1 && ${#headers[@]} -gt 0 ]]; do
    grown=0
    pattern=$(IFS='|'; echo "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]([^\">]*/)?(${names[*]})[\">]")
    while IFS= read -r h; do
      name=$h
      [[ $h == */include/* ]] && name=${h##*/include/} || name=${h##*/}
      name=${name//./\\.}
      [[ " ${names[*]} " == *" $name "* ]] && continue
      names+=("$name")
      grown=1
    done < <(grep -lE "$pattern" "${headers[@]}")
  done
  pattern=$(IFS='|'; echo "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]([^\">]*/)?(${names[*]})[\">]")
  bad=0
  declare -A built_into=()
  while IFS=$'\t' read -r target kind path; do
    [[ $kind == ship && $path == "$PWD"/* ]] || continue
    rel=${path#"$PWD"/}
    [[ $rel == platform/* || ! -f $rel ]] && continue
    built_into[$rel]+=" $target"
    if [[ /$rel == */tests/* ]]; then
      echo "$rel: built into $target from a tests/ folder"
      bad=1
    fi
  done <"$build/vorn-targets.txt"
  if [[ ${#built_into[@]} -gt 0 ]]; then
    while IFS= read -r rel; do
      echo "$rel: built into${built_into[$rel]} and includes a testing header"
      bad=1
    done < <(grep -lE "$pattern" "${!built_into[@]}")
  fi
  [[ $bad -eq 0 ]] || fail "test code in a target that is not declared as test code (vorn_internal TEST_CODE)"
fi

# The library a file belongs to: its path up to its src/, include/, tests/
# or fuzz/.
library_of() {
  local p=$1
  p=${p%%/src/*}
  p=${p%%/include/*}
  p=${p%%/tests/*}
  p=${p%%/fuzz/*}
  [[ "$p" == "$1" ]] && p=$(dirname "$1")
  echo "$p"
}

# #include paths into src/: "../x/src/y" counts from the including file,
# "src/y" from its library, any other path from the root.
cross=0
if [[ ${#all_sources[@]} -gt 0 ]]; then
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"${rest#*:}")
    own=$(library_of "$file")
    case "$inc" in
      ./* | ../*) target=$(realpath -m --relative-to=. "$(dirname "$file")/$inc") ;;
      src/*) target="$own/$inc" ;;
      *) target=$inc ;;
    esac
    [[ "$target" == */src/* ]] || continue
    owner=${target%%/src/*}
    if [[ "$owner" != "$own" ]]; then
      echo "$file:$line: includes $inc, in the src/ of $owner"
      cross=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*src/' "${all_sources[@]}")
fi
[[ $cross -eq 0 ]] || fail "a library includes another library's src/ (share the code as an internal library with its own include/)"

# CMake files: include folders into src/ other than the current folder's,
# hand-made targets and private helpers outside cmake/.
cmake_others=()
for f in "${cmakes[@]}"; do
  f=${f#./}
  [[ -f "$f" && "$f" != cmake/* ]] && cmake_others+=("$f")
done
# Comments are left out (a match needs no # before it on its line).
checked() { [[ ${#cmake_others[@]} -gt 0 ]] && grep -nP "$1" "${cmake_others[@]}"; }
src_dirs=0
hand=0
private=0
# A path word that ends in /src, other than the current folder's.
while IFS= read -r hit; do
  echo "$hit: an include folder in another library's src/"
  src_dirs=1
done < <(checked '^[^#]*?(?<![\w$}{/.-])(?!\$\{CMAKE_CURRENT_SOURCE_DIR\}/src)[^\s()"#]+/src/?(?=[\s)"#]|$)')
while IFS= read -r hit; do
  echo "$hit"
  hand=1
done < <(checked '^[^#]*(?<![A-Za-z0-9_])add_(library|executable)\s*\(')
while IFS= read -r hit; do
  echo "$hit"
  private=1
done < <(checked '^[^#]*(?<![A-Za-z0-9_])_vorn_\w*\s*\(')
[[ $src_dirs -eq 0 ]] || fail "an include folder reaches into another library's src/"
[[ $hand -eq 0 ]] || fail "a target made by hand: use the helpers of cmake/VornTargets.cmake"
[[ $private -eq 0 ]] || fail "a _vorn_* function called outside cmake/"

# clang-format on every C and C++ file of the tree (the tree is kept formatted;
# a clean clone has no changed files to check).
if command -v clang-format >/dev/null 2>&1; then
  # One clang-format for 40 files (starting it costs more than checking a
  # file); the files of a batch that fails are checked one by one.
  mapfile -t unformatted < <(printf '%s\0' "${sources[@]}" |
    xargs -0 -r -n 40 -P "$(nproc)" sh -c 'clang-format --dry-run -Werror "$@" >/dev/null 2>&1 ||
      for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh | sort)
  if [[ ${#unformatted[@]} -gt 0 ]]; then
    printf '%s: not clang-format clean (clang-format -i %s)\n' "${unformatted[0]}" "${unformatted[0]}"
    [[ ${#unformatted[@]} -gt 1 ]] && printf '%s: not clang-format clean\n' "${unformatted[@]:1}"
    fail "files that clang-format would change"
  fi
else
  echo "lint: clang-format not found, format check skipped"
fi

[[ $status -eq 0 ]] && echo "lint: ${#lib_sources[@]} library sources and ${#cmake_others[@]} CMake files clean"
exit $status
