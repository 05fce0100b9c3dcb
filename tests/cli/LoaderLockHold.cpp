// A module whose constructor holds the dynamic loader's lock, as a plug-in and the OpenCL
// libraries it brings do while they load: it runs inside dlopen, tells the test it has
// started on one pipe and waits for a byte on another. The descriptors come from
// VEXTREL_TEST_LOADER_PIPES ("started,release").

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

struct HoldWhileLoading {
    HoldWhileLoading() {
        int started = -1;
        int release = -1;
        const char* pipes = std::getenv("VEXTREL_TEST_LOADER_PIPES");
        if (pipes == nullptr || std::sscanf(pipes, "%d,%d", &started, &release) != 2) {
            return;
        }
        char byte = 1;
        if (::write(started, &byte, 1) == 1) {
            while (::read(release, &byte, 1) < 0) {
            }
        }
    }
} gHold;

} // namespace
