// A shared library that is no intents plug-in: it has no entry point.
extern "C" int vantor_something_else(void) { return 1; }
