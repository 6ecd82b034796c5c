// The shared block between the daemon and the companion daemon haldend for a
// simple-signalling UPS: two native 32-bit words in a System V shared-memory
// segment of 8 bytes. The daemon creates the segment (exclusively, mode 0600)
// and only reads it; haldend writes both words and removes the segment when
// it ends. This header is the one definition both programs use.
#ifndef GK_UPS_SIMPLESHM_H
#define GK_UPS_SIMPLESHM_H

#include <cstdint>

struct SimpleUpsShm {
  int32_t status;     // word 0: one of the status values below
  int32_t portFault;  // word 1: 0 once haldend has found the tty a good modem-control port
};
static_assert(sizeof(SimpleUpsShm) == 8, "the shared block is two 32-bit words");

// Status values of word 0, written by haldend.
constexpr int32_t cShmLineGood = 3;    // line good: haldend waits for a power failure
constexpr int32_t cShmOnBattery = 0;   // on battery, the echo through the cable came back
constexpr int32_t cShmLowBattery = 1;  // low battery: the echo failed three confirmations
// What the daemon puts in both words when it creates the block, so that "no
// status yet" differs from every value haldend writes.
constexpr int32_t cShmNoStatus = -1;

#endif
