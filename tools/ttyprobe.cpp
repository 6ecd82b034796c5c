/*
 * Probes the named port twice and turns the second result into the exit status kPasses or kFails.
 */
#include "tools/ttyprobe.h"

#include <cstdio>

#include "tools/checklocal.h"

namespace ttyprobe {

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage - portname <port>\n");
    return -1;
  }
  checklocal(argv[1]);  // settles the line
  return checklocal(argv[1]) == 1 ? kPasses : kFails;
}

}  // namespace ttyprobe
