// limits_copy_through IN OUT: the copy-through of copy_through.h as a program of its own, the
// whole-process floor a referral fill is measured against (bench/limits, BM_StartUp).
#include "bench/limits/copy_through.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: limits_copy_through IN.docx OUT.docx\n", stderr);
        return 1;
    }
    try {
        qm::bench::CopyThrough(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "limits_copy_through: %s\n", e.what());
        return 1;
    }
    return 0;
}
