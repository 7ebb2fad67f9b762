// The HEVC encoder library keeps a few blocks of its own for the life of the
// process (its primitives tables); they are not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}
