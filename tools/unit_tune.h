// unit_tune: reads or steps one EEPROM setting of a smart-signalling UPS.
// The tool opens the port itself: the daemon must not be using it.
#ifndef GK_TOOLS_UNIT_TUNE_H
#define GK_TOOLS_UNIT_TUNE_H

namespace unit_tune {

// The whole program; returns its exit status.
int Main(int argc, char** argv);

}  // namespace unit_tune

#endif
