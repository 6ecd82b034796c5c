// ttyprobe: checks that a port echoes as a simple-signalling cable does.
#ifndef GK_TOOLS_TTYPROBE_H
#define GK_TOOLS_TTYPROBE_H

namespace ttyprobe {

constexpr int kPasses = 1;
constexpr int kFails = 2;

// The whole program; returns its exit status.
int Main(int argc, char** argv);

}  // namespace ttyprobe

#endif
