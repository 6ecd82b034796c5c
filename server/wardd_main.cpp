// _wardd: the UPS monitoring daemon, started by the wrapper script "wardd".
#include "server/unixsapp.h"

int main(int argc, char** argv) { return WarddMain(argc, argv); }
