// Writes the film-look test table: make-cube <size> <file>
#include "CubeGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <size> <file.cube>\n", argv[0]);
        return 2;
    }
    // Text with no leading number gives 0, so "abc" is turned away by the range check below.
    const int size = std::atoi(argv[1]);
    if (size < 2 || size > 256) {
        std::fprintf(stderr, "size must be 2 to 256\n");
        return 2;
    }
    std::ofstream file(argv[2], std::ios::binary);
    file << lutrix::tools::filmLookCubeText(size);
    // Closing flushes buffered text first, so the single test below catches a failed open, write
    // or flush.
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
