#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

/** The web view host's end of its two pipes to the program. Each message is a
    JSON object { "cmd", "params" } in UTF-8, preceded by its length in bytes as
    a native size_t; the host's very first message is its window's id alone, as
    a native unsigned long. */
class HostChannel
{
public:
    using Handler = std::function<void (const std::string& command, const nlohmann::json& params)>;

    HostChannel (int inputFd, int outputFd);

    /** Waits for one whole message and hands it over; false when the program has gone. */
    bool readOne (const Handler& handler);

    /** Hands over every whole message already waiting, without blocking; false
        when the program has gone. */
    bool readWaiting (const Handler& handler);

    void send (const std::string& command, const nlohmann::json& params = nullptr);
    void sendWindowId (unsigned long windowId);

    int getInputFd() const noexcept  { return input; }

private:
    enum class Read { some, none, ended };

    Read readSome();
    bool takeMessage (const Handler& handler);
    void writeAll (const void* data, size_t size);

    int input, output;
    std::string pending;
};
