/*
 * Carries length-prefixed JSON messages over two file descriptors. Incoming bytes gather in one
 * buffer, from which whole frames are cut and passed to the caller's handler; a partial frame
 * stays there for the next read. Both reading methods share that buffer and set the input's
 * blocking mode for themselves. Outgoing frames are built whole, then written until done or until
 * the write fails.
 */
#include "HostChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    void setBlocking (int fd, bool shouldBlock)
    {
        const auto flags = fcntl (fd, F_GETFL);
        fcntl (fd, F_SETFL, shouldBlock ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
    }
}

HostChannel::HostChannel (int inputFd, int outputFd)
    : input (inputFd), output (outputFd)
{
    // A full pipe makes a write wait instead of failing with EAGAIN, which writeAll would take as
    // the end.
    setBlocking (output, true);
}

HostChannel::Read HostChannel::readSome()
{
    char buffer[65536];

    for (;;)
    {
        const auto got = ::read (input, buffer, sizeof (buffer));

        if (got > 0)
        {
            pending.append (buffer, (size_t) got);
            return Read::some;
        }

        if (got == 0)
            return Read::ended;

        if (errno == EINTR)
            continue;

        return errno == EAGAIN || errno == EWOULDBLOCK ? Read::none : Read::ended;
    }
}

bool HostChannel::takeMessage (const Handler& handler)
{
    size_t length = 0;

    if (pending.size() < sizeof (length))
        return false;

    std::memcpy (&length, pending.data(), sizeof (length));

    // Subtracting keeps a huge length from wrapping the sum. With an 8-byte size_t, 20 bytes
    // pending and a length of 14, 12 < 14, so the frame waits.
    if (pending.size() - sizeof (length) < length)
        return false;

    const auto text = pending.substr (sizeof (length), length);
    // Removed before the handler runs, so the buffer already starts at the next frame.
    pending.erase (0, sizeof (length) + length);

    // A message that is not a JSON object is passed over, as JUCE's own reader does.
    const auto message = nlohmann::json::parse (text, nullptr, false);

    if (message.is_object() && message.contains ("cmd") && message["cmd"].is_string())
        handler (message["cmd"].get<std::string>(), message.value ("params", nlohmann::json()));

    // True means a frame was consumed, even if the handler was not called.
    return true;
}

bool HostChannel::readOne (const Handler& handler)
{
    setBlocking (input, true);

    while (! takeMessage (handler))
        if (readSome() != Read::some)
            return false;

    setBlocking (input, false);
    return true;
}

bool HostChannel::readWaiting (const Handler& handler)
{
    setBlocking (input, false);

    for (;;)
    {
        // Buffered frames go first: readOne may have read past its own message, and poll would not
        // report those bytes again.
        while (takeMessage (handler)) {}

        switch (readSome())
        {
            case Read::some:   break;
            case Read::none:   return true;
            case Read::ended:  return false;
        }
    }
}

void HostChannel::send (const std::string& command, const nlohmann::json& params)
{
    nlohmann::json message { { "cmd", command } };

    if (! params.is_null())
        message["params"] = params;

    // The page's text is UTF-8; anything that is not is replaced rather than lost.
    const auto text = message.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const size_t length = text.size();

    std::string frame (sizeof (length), '\0');
    std::memcpy (frame.data(), &length, sizeof (length));
    frame += text;
    writeAll (frame.data(), frame.size());
}

void HostChannel::sendWindowId (unsigned long windowId)
{
    writeAll (&windowId, sizeof (windowId));
}

void HostChannel::writeAll (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (output, bytes, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return;   // the program has gone: its end of the pipe tells the rest
        }

        // A write may accept only part of the data; continue after it.
        bytes += written;
        size -= (size_t) written;
    }
}
