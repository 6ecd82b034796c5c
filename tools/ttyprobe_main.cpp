/*
 * Entry point that passes the command line to ttyprobe::Main.
 */
#include "tools/ttyprobe.h"

int main(int argc, char** argv) { return ttyprobe::Main(argc, argv); }
