# Sourced by the benchmarks that count instructions with callgrind, after
# they set `here` (the source folder).
#
#   bench_start NAME TARGET...  checks that valgrind is there, builds the
#                               targets in $build (build/bench: Release, no
#                               sanitizers; another folder with
#                               BRISVAL_BENCH_BUILD=...), makes the folder
#                               $work (removed at exit) and in it the libhwy
#                               stand-in below
#   callgrind_count [VALGRIND OPTION...] COMMAND...
#                               runs the command under callgrind with the
#                               stand-in and prints the instructions counted;
#                               a command that fails, or a count of nothing
#                               (no instruction in the functions collected),
#                               ends the benchmark: it measured nothing
#
# FFmpeg's libraries under valgrind:
# Valgrind 3.19 cannot run the start-up code of libhwy (it reads the time
# stamp counter with RDTSCP), which libavcodec loads through libjxl. No
# audio decoder calls into it, so the counted runs get an inert stand-in of
# that library with the five entry points libjxl links against.
#
make_hwy_shim() {
  local dir=$1
  mkdir -p "$dir"
  cat >"$dir/hwy.cpp" <<'CPP'
#include <cstdlib>
namespace hwy {
struct ChosenTarget;
struct AlignedDeleter {
    static void DeleteAlignedArray(void*, void (*)(void*, void*), void*, void (*)(void*, unsigned long));
};
void AlignedDeleter::DeleteAlignedArray(void*, void (*)(void*, void*), void*, void (*)(void*, unsigned long)) { std::abort(); }
ChosenTarget& GetChosenTarget() { std::abort(); }
void FreeAlignedBytes(const void*, void (*)(void*, void*), void*) { std::abort(); }
unsigned SupportedTargets() { std::abort(); }
void* AllocateAlignedBytes(unsigned long, void* (*)(void*, unsigned long), void*) { std::abort(); }
}  // namespace hwy
CPP
  echo 'HWY_0 { global: *; };' >"$dir/hwy.map"
  g++ -shared -fPIC -O2 -Wl,--version-script="$dir/hwy.map" -Wl,-soname,libhwy.so.1 \
    "$dir/hwy.cpp" -o "$dir/libhwy.so.1"
}

bench_start() {
  local name=$1
  shift
  bench_name=$name
  build=${BRISVAL_BENCH_BUILD:-$here/build/bench}
  command -v valgrind >/dev/null || { echo "$name: valgrind is missing" >&2; exit 1; }
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISVAL_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
  work=$(mktemp -d "/tmp/brisval-$name-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  make_hwy_shim "$work/shim"
}

callgrind_count() {
  local count
  rm -f "$work/cg.out"
  if ! LD_LIBRARY_PATH="$work/shim" valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
      "$@" >"$work/cg.log" 2>&1; then
    tail -n 20 "$work/cg.log" >&2
    bench_nothing "the command failed under callgrind: $*"
  fi
  count=$(awk '/^(summary|totals):/ {print $2; exit}' "$work/cg.out" 2>/dev/null)
  [ -n "$count" ] && [ "$count" -gt 0 ] ||
    bench_nothing "no instruction was counted (do the collected functions exist?): $*"
  echo "$count"
}

# Ends a benchmark that found nothing to measure; from a command
# substitution too (the benchmark's shell ends on its status).
bench_nothing() {
  echo "$bench_name: measured nothing: $*" >&2
  exit 1
}
