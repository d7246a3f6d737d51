/*
 * Passes the arguments on and returns the result as exit status.
 */
#include "CommandApp.h"

int main (int argc, char* argv[])
{
    return runCommandLineProgram (argc, argv);
}
