/* A stand-in for a third-party library named in scripts/tsan-suppressions.txt: built
   under that library's file name, without the sanitizer (as the real one is), it only
   calls back into the program, as an event loop, a bus or a codec thread calls the
   project's code. */
void vantor_standin_call(void (*function)(void)) { function(); }
