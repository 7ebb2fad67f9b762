#!/usr/bin/env bash
# Sets up, builds (with ThreadSanitizer, in build/tsan) and runs every test through CTest.
# Usage: scripts/tsan.sh [extra ctest arguments]     e.g. scripts/tsan.sh -L Patinor
# A race fails its test; races reported inside third-party libraries are suppressed by
# scripts/tsan-suppressions.txt, which every test reads.
VANTOR_TEST_SANITIZER=thread exec "$(dirname "${BASH_SOURCE[0]}")/test.sh" "$@"
