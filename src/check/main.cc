/*
 * Hands the arguments to check::Main, whose result becomes the exit status.
 */
#include "check/command_line.h"

int main(int argc, char** argv) { return dbupgrade::check::Main(argc, argv); }
