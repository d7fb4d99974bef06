// Runs one command of the benchmark and writes its wall time and its peak
// resident memory to a file:
//
//     measure RESULT_FILE COMMAND [ARGUMENT...]
//
// RESULT_FILE then holds "SECONDS PEAK_KIB STATUS\n", STATUS as wait()
// gives it. The kernel counts a process's peak from the resident size of
// the process it was forked from: started by the benchmark's interpreter,
// tens of megabytes, every small peak would read as that. Started from
// this small process, the figure is the command's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure RESULT_FILE COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const double started = now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("measure: fork");
        return 1;
    }
    if (child == 0) {
        execv(argv[2], argv + 2);
        std::perror("measure: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("measure: wait4");
        return 1;
    }
    const double elapsed = now() - started;
    FILE* result = std::fopen(argv[1], "w");
    if (result == nullptr || std::fprintf(result, "%.6f %ld %d\n", elapsed, usage.ru_maxrss,
                                          status) < 0 ||
        std::fclose(result) != 0) {
        std::perror("measure: the result file");
        return 1;
    }
    return 0;
}
