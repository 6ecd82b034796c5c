// xgridkeeper: the graphical client of the Gridkeeper daemon.
#include "client/frontend.h"

int main(int argc, char** argv) { return RunXGridkeeper(argc, argv); }
