// Blocks that libraries keep for the life of the process, not ours to free:
// - the HEVC encoder library (its primitives tables, and the frame-filter rows each
//   encoder it opens leaves behind: HEIF stills and HEVC movies);
// - the font library's configuration, once text has been measured.
// Linked into every test program by vantor_add_test (a photo a case takes may finish
// encoding while the program waits for its queues at exit) and into the app in
// sanitizer builds.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libx265.so\n"
           "leak:libfontconfig.so\n";
}
