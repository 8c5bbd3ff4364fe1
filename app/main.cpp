/*
 * Passes the command line to RunApplication and returns its exit code.
 */
#include "ui/uEntry.h"

int main(int argc, char** argv) {
    return zembra::RunApplication(argc, argv);
}
