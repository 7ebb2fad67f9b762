// The font library keeps its configuration for the life of the process once
// text has been measured; it is not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
