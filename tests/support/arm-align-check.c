/* A qemu TCG plugin for the target tests: it ends the program at the first
 * load or store of 2, 4 or 8 bytes at an address that is not a multiple of
 * its size, naming the instruction and the address.
 *
 *   qemu-arm -plugin ./arm-align-check.so PROGRAM...
 *
 * The appliance's ARMv5TE does not load a word from an unaligned address:
 * it rotates the aligned word or traps, as its kernel is set. qemu-arm
 * loads it as a later processor would, so an assembly loop handed a buffer
 * it must not take would still give the right bytes there; with this
 * plugin such a run fails instead. (glibc and the compiler's code for
 * ARMv5TE never access memory unaligned.) Exit status 3 on a fault. The
 * programs checked are single-threaded. */
#include <inttypes.h>
#include <stdio.h>
#include <unistd.h>

#include "qemu-plugin-api.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = 1;

static void Accessed(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr,
                     void* userdata) {
  (void)vcpu;
  const uint64_t size = UINT64_C(1) << qemu_plugin_mem_size_shift(info);
  if ((vaddr & (size - 1)) == 0) return;
  fprintf(stderr, "arm-align-check: the instruction at 0x%" PRIx64 " %s %" PRIu64
                  " bytes at 0x%" PRIx64 ", not aligned\n",
          (uint64_t)(uintptr_t)userdata, qemu_plugin_mem_is_store(info) ? "stores" : "loads",
          size, vaddr);
  _exit(3);
}

static void Translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  for (size_t i = 0; i < n; ++i) {
    struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
    qemu_plugin_register_vcpu_mem_cb(insn, Accessed, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW,
                                     (void*)(uintptr_t)qemu_plugin_insn_vaddr(insn));
  }
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info,
                                           int argc, char** argv) {
  (void)info, (void)argc, (void)argv;
  qemu_plugin_register_vcpu_tb_trans_cb(id, Translated);
  return 0;
}
