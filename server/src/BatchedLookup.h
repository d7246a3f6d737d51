#pragma once

#include "Database.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune
{

/** Lookups by key that many requests make at once, gathered into few
    statements, without holding up the threads that ask. A caller that finds
    fewer than `parallel` statements running runs one, on its own thread, for
    its key and every key waiting; the others leave their key and go on with
    other work. When a statement ends and keys are waiting, the next one runs
    on the thread of the first of them. Each key is looked up by a statement
    that began after its caller asked, so an answer is never older than the
    request. For a database across a network, where the round trip and the
    statement cost more than the rows. */
class BatchedLookup
{
public:
    /** Runs one statement for the keys (each once) and returns rows whose
        first cell is the key they belong to. */
    using Statement = std::function<sql::Rows (const std::vector<std::string>& keys)>;

    /** Runs a task later on the thread of the caller that gave it. */
    using Post = std::function<void (std::function<void()>)>;

    /** The rows of the key, or what the statement threw. */
    using Done = std::function<void (sql::Rows, std::exception_ptr)>;

    BatchedLookup (Statement statement, int parallel);

    /** Looks the key up; `done` runs on the caller's thread, through `post`
        (or at once, before this returns, when the caller ran the statement). */
    void find (std::string key, Post post, Done done);

private:
    struct Waiter
    {
        std::string key;
        Post post;
        Done done;
        sql::Rows rows;
        std::exception_ptr error;
    };

    using Batch = std::vector<std::unique_ptr<Waiter>>;

    void run (Batch batch, const Waiter* own);
    void runWaiting();

    Statement statement;
    int parallel;
    std::mutex lock;
    Batch waiting;
    int running = 0;   // statements running, or handed to a thread to run
};

} // namespace kestrune
