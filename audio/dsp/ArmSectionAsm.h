#pragma once
// Assembly text shared by the effect stages' loops on the target (ARM
// state, DSP extension), spliced into their asm statements: a string
// literal is the only form an asm statement takes, hence a macro.
//
// BRISVAL_ARM_ASM_SECTION_ON_FRAMES: one second-order section without b1
// (BiquadCascade's arithmetic) over two frames held a word each in r6 and
// r7, the left sample in the low half: b0 (low half) and b2 (high half)
// in r0, -a1 and -a2 likewise in r1, the states s1, s2 of the left
// channel in r2, r3 and of the right in r8, r9. The y32 of left and right
// of the first frame go to r4, r5, of the second to r6, r7 (the sample in
// the high half); r10 is scratch.
//
// Threading: text only.

#define BRISVAL_ARM_ASM_SECTION_ON_FRAMES \
  "  smlabb r4, r0, r6, r2\n" \
  "  smultb r10, r0, r6\n" \
  "  lsl r4, r4, #2\n" \
  "  smlawb r2, r4, r1, r3\n" \
  "  smlawt r3, r4, r1, r10\n" \
  "  smlabt r5, r0, r6, r8\n" \
  "  smultt r10, r0, r6\n" \
  "  lsl r5, r5, #2\n" \
  "  smlawb r8, r5, r1, r9\n" \
  "  smlawt r9, r5, r1, r10\n" \
  "  smlabb r6, r0, r7, r2\n" \
  "  smultb r10, r0, r7\n" \
  "  lsl r6, r6, #2\n" \
  "  smlawb r2, r6, r1, r3\n" \
  "  smlawt r3, r6, r1, r10\n" \
  "  smultt r10, r0, r7\n" \
  "  smlabt r7, r0, r7, r8\n" \
  "  lsl r7, r7, #2\n" \
  "  smlawb r8, r7, r1, r9\n" \
  "  smlawt r9, r7, r1, r10\n"
