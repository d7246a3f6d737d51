/* Runs one command and prints how long it took from fork to reaped (in
   nanoseconds), its peak resident set (KiB) and its exit code, on one line:
       cli-bench-spawn ARGV...
   A small process of its own, so that the peak RSS the kernel reports for the
   child (kept across exec) is the command's, not that of the one measuring. The
   command's standard streams are /dev/null. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        fprintf (stderr, "usage: cli-bench-spawn ARGV...\n");
        return 2;
    }

    struct timespec start, end;
    clock_gettime (CLOCK_MONOTONIC, &start);

    pid_t pid = fork();

    if (pid == 0)
    {
        int null = open ("/dev/null", O_RDWR);
        dup2 (null, 0);
        dup2 (null, 1);
        dup2 (null, 2);
        execv (argv[1], argv + 1);
        _exit (127);
    }

    int status = 0;
    struct rusage usage;

    if (pid < 0 || wait4 (pid, &status, 0, &usage) != pid)
        return 1;

    clock_gettime (CLOCK_MONOTONIC, &end);
    long long ns = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    printf ("%lld %ld %d\n", ns, usage.ru_maxrss, WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status));
    return 0;
}
