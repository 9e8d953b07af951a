// Links one layer library whole with only the layers below it, so that a
// reference upward fails the build. It does nothing when run.
int main() { return 0; }
