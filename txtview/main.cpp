/*
 * Passes argc and argv to kalotxt::main and returns its result as the exit status.
 */
#include "kalotxt.h"

int main(int argc, char** argv) { return kalotxt::main(argc, argv); }
