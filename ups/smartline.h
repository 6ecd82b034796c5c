// The line discipline of a smart-signalling UPS, shared by the daemon's
// smart port and the turn-off tool, which must talk to the UPS as the daemon
// does. The daemon's port then also turns the line editing off, so that it
// sees every alert character the moment it arrives.
#ifndef GK_UPS_SMARTLINE_H
#define GK_UPS_SMARTLINE_H

#include <termios.h>

#include <cstring>

// The speed of the line; set apart, with its own error handling.
constexpr speed_t kSmartLineSpeed = B2400;

// The first sixteen control characters, by their Linux index.
constexpr cc_t kSmartLineControl[16] = {0, 0, 0, 0, 1, 1, 0, 0, 255, 255, 255, 1, 1, 255, 17, 19};
static_assert(VINTR == 0 && VQUIT == 1 && VERASE == 2 && VKILL == 3 && VEOF == 4 && VTIME == 5 && VMIN == 6 &&
                  VSWTC == 7 && VSTART == 8 && VSTOP == 9 && VSUSP == 10 && VEOL == 11 && VREPRINT == 12 &&
                  VDISCARD == 13 && VWERASE == 14 && VLNEXT == 15,
              "the control characters are set by their Linux index");

// Changes `t` (apart from its speed) to the UPS line's modes: 8 data bits,
// no parity, one stop bit, the receiver on and carrier ignored; canonical
// input with carriage returns ignored, no echo; XON/XOFF both ways; the
// control characters above. Everything else stays as found.
inline void SetSmartLineModes(struct termios& t) {
  t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB | PARENB)) | CS8 | CREAD | CLOCAL;
  t.c_lflag = (t.c_lflag | ICANON) & ~ECHO;
  t.c_iflag = (t.c_iflag | IXON | IXOFF | IGNCR) & ~ICRNL;
  std::memcpy(t.c_cc, kSmartLineControl, sizeof kSmartLineControl);
}

#endif
