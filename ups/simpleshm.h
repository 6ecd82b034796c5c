// The 8-byte System V shared block between the daemon and the companion
// daemon of a simple-signalling UPS: the status the companion writes, and
// its port-fault word.
#ifndef GK_UPS_SIMPLESHM_H
#define GK_UPS_SIMPLESHM_H

#include <cstdint>

// Word 0, written by the companion.
constexpr int32_t cShmLineGood = 3;
constexpr int32_t cShmOnBattery = 0;
constexpr int32_t cShmLowBattery = 1;
// What the daemon puts into both words before it starts the companion, so
// that "nothing written yet" is not read as "on battery".
constexpr int32_t cShmNoStatus = -1;

struct SimpleUpsShm {
  int32_t status;     // cShmLineGood, cShmOnBattery, cShmLowBattery (cShmNoStatus until written)
  int32_t portFault;  // 0 once the tty passed the modem-control check
};
static_assert(sizeof(SimpleUpsShm) == 8, "the shared block has 8 bytes");

// Project number of the block's key when [Ups] VersionId is not a number.
constexpr int kDefaultVersionId = 7;

#endif
