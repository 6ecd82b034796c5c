/*
 * Hands the arguments to haldend::Main, whose result becomes the exit status.
 */
#include "tools/haldend.h"

int main(int argc, char** argv) { return haldend::Main(argc, argv); }
