/*
 * Entry point that hands the process over to hostkind::Main.
 */
#include "tools/hostkind.h"

int main() { return hostkind::Main(); }
