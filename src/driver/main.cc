/*
 * Hands the command line to dbupgrade::Main and returns its exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return dbupgrade::Main(argc, argv); }
