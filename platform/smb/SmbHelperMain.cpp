// zembra-smb-helper: the second connection to a share that the programs start for themselves
// (see SmbHelper.h); it serves the program that started it through its standard input and
// output and is not meant to be run by hand.
#include "platform/smb/SmbHelperServer.h"

#include <unistd.h>

int main() {
    return zembra::RunSmbHelper(STDIN_FILENO, STDOUT_FILENO);
}
