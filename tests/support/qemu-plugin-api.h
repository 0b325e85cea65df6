/* The part of qemu's TCG plugin interface (version 1, as in qemu 7.2) that
 * the project's plugins use: bench/arm-insn-count.c and
 * tests/support/arm-align-check.c. No Debian package ships qemu's plugin
 * header, so the declarations are written out here from the documented,
 * stable interface. */
#ifndef BRISVAL_QEMU_PLUGIN_API_H
#define BRISVAL_QEMU_PLUGIN_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* The id qemu hands to qemu_plugin_install; a plugin keeps it only to pass back when it registers
   callbacks. */
typedef uint64_t qemu_plugin_id_t;
/* Incomplete types: plugins hold them only through pointers that qemu gives them, so their layout
   never matters here. */
typedef struct qemu_info_t qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
/* A packed description of one memory access, read only through qemu_plugin_mem_size_shift and
   qemu_plugin_mem_is_store. */
typedef uint32_t qemu_plugin_meminfo_t;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
/* Enumerators take their values by order (NO_REGS 0, R_REGS 1, RW_REGS 2), so this order must not
   change. */
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
/* W follows R as 2, and RW is 3, both bits (1 | 2), so a callback registered with RW fires on
   loads and stores alike. */
enum qemu_plugin_mem_rw { QEMU_PLUGIN_MEM_R = 1, QEMU_PLUGIN_MEM_W, QEMU_PLUGIN_MEM_RW };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
typedef void (*qemu_plugin_vcpu_mem_cb_t)(unsigned int vcpu, qemu_plugin_meminfo_t info,
                                          uint64_t vaddr, void* userdata);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb,
                                    void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t idx);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn* insn);
/* Adds imm to the 64-bit counter at ptr each time the instruction runs, without a call into the
   plugin. */
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn* insn,
                                                enum qemu_plugin_op op, void* ptr, uint64_t imm);
/* userdata comes back unchanged to cb on every access; arm-align-check passes the instruction's
   address through it. */
void qemu_plugin_register_vcpu_mem_cb(struct qemu_plugin_insn* insn, qemu_plugin_vcpu_mem_cb_t cb,
                                      enum qemu_plugin_cb_flags flags, enum qemu_plugin_mem_rw rw,
                                      void* userdata);
/* The access size is 1 << shift: a shift of 2 is a 4-byte access. */
unsigned int qemu_plugin_mem_size_shift(qemu_plugin_meminfo_t info);
bool qemu_plugin_mem_is_store(qemu_plugin_meminfo_t info);

/* Default visibility keeps qemu_plugin_version and qemu_plugin_install findable by name even when
   a plugin is built with hidden symbols. */
#define QEMU_PLUGIN_EXPORT __attribute__((visibility("default")))

#endif
