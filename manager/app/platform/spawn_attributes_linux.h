#pragma once

#include <csignal>
#include <spawn.h>

namespace platform
{
    /** posix_spawn attributes for every child the program starts: default
        handling for every signal (the program ignores SIGPIPE, and an ignored
        signal stays ignored across exec) and no signal blocked, whatever the
        calling thread blocks. */
    class SpawnAttributes
    {
    public:
        explicit SpawnAttributes (short extraFlags = 0)
        {
            sigset_t all, none;
            sigfillset (&all);
            sigemptyset (&none);

            posix_spawnattr_init (&attributes);
            posix_spawnattr_setsigdefault (&attributes, &all);
            posix_spawnattr_setsigmask (&attributes, &none);
            posix_spawnattr_setflags (&attributes, (short) (POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags));
        }

        ~SpawnAttributes() { posix_spawnattr_destroy (&attributes); }

        SpawnAttributes (const SpawnAttributes&) = delete;
        SpawnAttributes& operator= (const SpawnAttributes&) = delete;

        const posix_spawnattr_t* get() const { return &attributes; }

    private:
        posix_spawnattr_t attributes;
    };
}
