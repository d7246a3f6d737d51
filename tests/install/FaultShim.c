/* Preloaded into the helper by the crash tests. With KESTRUNE_KILL_AT=N the
   process kills itself with SIGKILL just before its N-th call that changes a
   folder (rename, renameat, renameat2, unlink, unlinkat, rmdir, mkdir, mkdirat),
   as a power cut or a kill would stop it there. With KESTRUNE_TRACE=FILE each
   fsync (the path synced) and each exchange of two paths is written to FILE,
   one line each, in order. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static atomic_long calls;

static void count (void)
{
    static long killAt = -2;

    if (killAt == -2)
    {
        const char* text = getenv ("KESTRUNE_KILL_AT");
        killAt = text != NULL ? atol (text) : -1;
    }

    if (killAt > 0 && atomic_fetch_add (&calls, 1) + 1 == killAt)
        kill (getpid(), SIGKILL);
}

static void trace (const char* what, const char* path)
{
    const char* file = getenv ("KESTRUNE_TRACE");

    if (file == NULL)
        return;

    int fd = (int) syscall (SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (fd < 0)
        return;

    char line[4200];
    int length = snprintf (line, sizeof line, "%s %s\n", what, path);

    if (length > 0 && length < (int) sizeof line)
        (void) !write (fd, line, (size_t) length);

    close (fd);
}

#define NEXT(name) static __typeof__ (name)* next; if (next == NULL) next = (__typeof__ (name)*) dlsym (RTLD_NEXT, #name)

int rename (const char* a, const char* b)                          { NEXT (rename); count(); return next (a, b); }
int renameat (int d1, const char* a, int d2, const char* b)        { NEXT (renameat); count(); return next (d1, a, d2, b); }
int renameat2 (int d1, const char* a, int d2, const char* b, unsigned f)
{
    NEXT (renameat2);
    count();

    if (f & RENAME_EXCHANGE)
        trace ("exchange", b);

    return next (d1, a, d2, b, f);
}
int unlink (const char* a)                                         { NEXT (unlink); count(); return next (a); }
int unlinkat (int d, const char* a, int f)                         { NEXT (unlinkat); count(); return next (d, a, f); }
int rmdir (const char* a)                                          { NEXT (rmdir); count(); return next (a); }
int mkdir (const char* a, mode_t m)                                { NEXT (mkdir); count(); return next (a, m); }
int mkdirat (int d, const char* a, mode_t m)                       { NEXT (mkdirat); count(); return next (d, a, m); }

int fsync (int fd)
{
    NEXT (fsync);
    char link[64], path[4096];
    snprintf (link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink (link, path, sizeof path - 1);

    if (length > 0)
    {
        path[length] = 0;
        trace ("fsync", path);
    }

    return next (fd);
}

long syscall (long number, ...)
{
    NEXT (syscall);
    va_list args;
    va_start (args, number);
    long a1 = va_arg (args, long), a2 = va_arg (args, long), a3 = va_arg (args, long);
    long a4 = va_arg (args, long), a5 = va_arg (args, long), a6 = va_arg (args, long);
    va_end (args);

    if (number == SYS_renameat2)
    {
        count();

        if ((unsigned) a5 & RENAME_EXCHANGE)
            trace ("exchange", (const char*) a4);
    }

    return next (number, a1, a2, a3, a4, a5, a6);
}
