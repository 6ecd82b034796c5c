/*
 * Entry point that passes the command line to unit_tune::Main.
 */
#include "tools/unit_tune.h"

int main(int argc, char** argv) { return unit_tune::Main(argc, argv); }
