// A stand-in for the companion daemon of a simple-signalling UPS, for tests:
//   fake_haldend TTY KEY
// attaches the shared block, writes "line good" (not with a file
// "haldend.silent" in its working directory), passes the port check (word
// 1 = 0), touches
// "haldend.ready" in its working directory and then carries out the lines of
// the FIFO "haldend.ctl", answering each on the FIFO "haldend.ack":
//   status N   word 0 = N
//   die        ends at once (the block stays, as after a crash)
//   quit       removes the block and ends, as the real one does
// It also ends, removing the block, when the control FIFO closes.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ups/simpleshm.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int id = shmget(static_cast<key_t>(std::atol(argv[2])), sizeof(SimpleUpsShm), 0);
  if (id < 0) return 3;
  auto* block = static_cast<volatile SimpleUpsShm*>(shmat(id, nullptr, 0));
  if (block == reinterpret_cast<void*>(-1)) return 4;
  // As the real one: line good from the start, unless told to stay silent.
  if (access("haldend.silent", F_OK) != 0) block->status = cShmLineGood;
  block->portFault = 0;
  FILE* ctl = std::fopen("haldend.ctl", "r");
  int ack = open("haldend.ack", O_WRONLY);
  if (!ctl || ack < 0) return 5;
  if (FILE* ready = std::fopen("haldend.ready", "w")) {
    std::fprintf(ready, "%s %d\n", argv[1], static_cast<int>(getpid()));
    std::fclose(ready);
  }
  char line[128];
  while (std::fgets(line, sizeof line, ctl)) {
    std::string cmd = line;
    if (cmd.rfind("status ", 0) == 0) {
      block->status = std::atoi(cmd.c_str() + 7);
    } else if (cmd == "die\n") {
      if (write(ack, "ok\n", 3) < 0) return 6;
      _exit(9);
    } else if (cmd == "quit\n") {
      break;
    }
    if (write(ack, "ok\n", 3) < 0) return 6;
  }
  shmdt(const_cast<SimpleUpsShm*>(block));
  shmctl(id, IPC_RMID, nullptr);
  if (write(ack, "ok\n", 3) < 0) return 6;
  return 0;
}
