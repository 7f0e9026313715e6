// A shared library that exports no server entry point.
extern "C" __attribute__((visibility("default"))) int NotAServer() { return 1; }
