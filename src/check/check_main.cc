/*
 * Hands the command line to dbupgrade::check::Main and returns its exit status.
 */
#include "check/report.h"

int main(int argc, char** argv) { return dbupgrade::check::Main(argc, argv); }
