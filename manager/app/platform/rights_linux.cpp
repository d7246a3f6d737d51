/*
 * Treats effective user id 0 as administrator; only then does umask 022 keep new files' read bits.
 */
#include "Platform.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    bool isAdministrator()
    {
        return ::geteuid() == 0;
    }

    void letInstalledFilesBeReadByAll()
    {
        if (isAdministrator())
            ::umask (022);
    }
}
