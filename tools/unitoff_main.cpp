/*
 * Entry point that passes the command line to unitoff::Main.
 */
#include "tools/unitoff.h"

int main(int argc, char** argv) { return unitoff::Main(argc, argv); }
