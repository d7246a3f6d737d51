#include "WriteCount.h"

#include <atomic>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune
{

WriteCount::WriteCount (const std::string& path)
{
    int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return;

    struct stat info {};

    // A new file is grown to hold the count (zero); another process may do
    // the same at once, which only writes zeros over zeros.
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode)
        && (info.st_size >= (off_t) sizeof (std::uint64_t) || ::ftruncate (fd, sizeof (std::uint64_t)) == 0))
    {
        void* mapped = ::mmap (nullptr, sizeof (std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);

        if (mapped != MAP_FAILED)
            shared = static_cast<std::uint64_t*> (mapped);
    }

    ::close (fd);
}

WriteCount::~WriteCount()
{
    if (shared != nullptr)
        ::munmap (shared, sizeof (std::uint64_t));
}

std::optional<std::uint64_t> WriteCount::read() const
{
    if (shared == nullptr)
        return std::nullopt;

    return std::atomic_ref<std::uint64_t> (*shared).load (std::memory_order_acquire);
}

void WriteCount::moveOn()
{
    if (shared != nullptr)
        std::atomic_ref<std::uint64_t> (*shared).fetch_add (1, std::memory_order_acq_rel);
}

} // namespace kestrune
