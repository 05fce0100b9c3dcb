// LeakSanitizer reads these from the test program itself (unused without it): the OpenCL
// driver (pocl) keeps allocations of a program build that it never frees. Nothing of ours is
// listed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpocl.so\n";
}
