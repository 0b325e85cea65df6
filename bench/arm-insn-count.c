/* A qemu TCG plugin that counts the guest instructions executed in each of
 * a list of address ranges (the functions of a program, from nm), for
 * bench/arm-cost.sh.
 *
 *   qemu-arm -plugin ./arm-insn-count.so,ranges=FILE,out=FILE PROGRAM...
 *
 * ranges: one range a line, "START SIZE" in decimal, sorted by start and
 * not overlapping. out: at exit, one line "INDEX COUNT" for each range that
 * ran (INDEX counts from 0, in the order of the ranges file), and
 * "-1 COUNT" for the instructions outside every range.
 *
 * Every instruction gets an inline add to its range's counter when its
 * block is translated, so the counts are exact and cost no call at run
 * time. The programs counted are single-threaded. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../tests/support/qemu-plugin-api.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = 1;

static uint64_t* starts;
static uint64_t* ends;
static uint64_t* counts; /* one per range, then the one outside */
static size_t ranges;
static char* outPath;

static size_t RangeOf(uint64_t pc) {
  size_t lo = 0, hi = ranges;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (pc < starts[mid])
      hi = mid;
    else if (pc >= ends[mid])
      lo = mid + 1;
    else
      return mid;
  }
  return ranges;
}

static void Translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  for (size_t i = 0; i < n; ++i) {
    struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
    qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64,
                                               &counts[RangeOf(qemu_plugin_insn_vaddr(insn))], 1);
  }
}

static void Exited(qemu_plugin_id_t id, void* userdata) {
  (void)id, (void)userdata;
  FILE* f = fopen(outPath, "w");
  if (f == NULL) {
    perror(outPath);
    return;
  }
  for (size_t i = 0; i < ranges; ++i)
    if (counts[i] != 0) fprintf(f, "%zu %" PRIu64 "\n", i, counts[i]);
  fprintf(f, "-1 %" PRIu64 "\n", counts[ranges]);
  fclose(f);
}

static bool ReadRanges(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return false;
  size_t capacity = 0;
  unsigned long long start, size;
  while (fscanf(f, "%llu %llu", &start, &size) == 2) {
    if (ranges == capacity) {
      capacity = capacity ? 2 * capacity : 1024;
      starts = realloc(starts, capacity * sizeof *starts);
      ends = realloc(ends, capacity * sizeof *ends);
      if (starts == NULL || ends == NULL) {
        fclose(f);
        return false;
      }
    }
    starts[ranges] = start;
    ends[ranges] = start + size;
    ++ranges;
  }
  fclose(f);
  counts = calloc(ranges + 1, sizeof *counts);
  return counts != NULL;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info,
                                           int argc, char** argv) {
  (void)info;
  const char* rangesPath = NULL;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "ranges=", 7) == 0) rangesPath = argv[i] + 7;
    if (strncmp(argv[i], "out=", 4) == 0) outPath = strdup(argv[i] + 4);
  }
  if (rangesPath == NULL || outPath == NULL || !ReadRanges(rangesPath)) {
    fprintf(stderr, "arm-insn-count: needs ranges=FILE (readable) and out=FILE\n");
    return -1;
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, Translated);
  qemu_plugin_register_atexit_cb(id, Exited, NULL);
  return 0;
}
