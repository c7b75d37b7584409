// Writes the data of the folder benchmarks: `bench_tree DIR FILES DIRECTORIES SIZE` creates
// DIRECTORIES directories d0000, d0001, ... under DIR holding FILES files in all, each a sparse
// file of SIZE bytes (no disk blocks: reading one would show in the counters at once, and the
// tree costs no space).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_tree DIR FILES DIRECTORIES SIZE\n");
        return 2;
    }
    const char* root = argv[1];
    const long files = std::atol(argv[2]);
    const long directories = std::atol(argv[3]);
    const long long size = std::atoll(argv[4]);
    if (files <= 0 || directories <= 0 || size < 0) {
        std::fprintf(stderr, "bench_tree: bad numbers\n");
        return 2;
    }
    if (::mkdir(root, 0755) != 0 && errno != EEXIST) {
        std::perror(root);
        return 1;
    }
    char path[4096];
    for (long d = 0; d < directories; ++d) {
        std::snprintf(path, sizeof path, "%s/d%04ld", root, d);
        if (::mkdir(path, 0755) != 0 && errno != EEXIST) {
            std::perror(path);
            return 1;
        }
    }
    for (long i = 0; i < files; ++i) {
        std::snprintf(path, sizeof path, "%s/d%04ld/f%06ld.dat", root, i % directories, i);
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, size) != 0) {
            std::perror(path);
            return 1;
        }
        ::close(fd);
    }
    return 0;
}
