# Sourced by the benchmarks that run FFmpeg's libraries under valgrind.
# Valgrind 3.19 cannot run the start-up code of libhwy (it reads the time
# stamp counter with RDTSCP), which libavcodec loads through libjxl. No
# audio decoder calls into it, so the counted runs get an inert stand-in of
# that library with the five entry points libjxl links against.
#
#   make_hwy_shim DIR    builds DIR/libhwy.so.1 (put DIR on LD_LIBRARY_PATH)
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
