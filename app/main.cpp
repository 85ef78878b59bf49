/*
 * Passes the command line to RunProgram, whose result becomes the exit code.
 */
#include "core/startup.h"

int main(int argc, char** argv) { return kvz::RunProgram(argc, argv); }
