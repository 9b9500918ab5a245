// A stand-in for a running copy of the program: "sleep" waits to be ended, "terminate NAME" ends the
// other copies named NAME and exits 0 when that succeeded.
#include "ShellHelpers.h"

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "sleep") == 0) {
        for (int i = 0; i < 600; ++i)
            ::sleep(1); // ends by a signal, or gives up after ten minutes
        return 2;
    }
    if (argc >= 3 && std::strcmp(argv[1], "terminate") == 0) return TerminateOtherInstances(argv[2]) ? 0 : 1;
    return 3;
}
