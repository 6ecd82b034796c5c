/*
 * Hands the process over to webhalt::Main and returns its result as exit status.
 */
#include "tools/webhalt.h"

int main() { return webhalt::Main(); }
