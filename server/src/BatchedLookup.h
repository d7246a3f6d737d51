#pragma once

#include "Database.h"

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune
{

/** Lookups by key that many requests make at once, gathered into few
    statements: a caller that finds fewer than `parallel` statements running
    runs one for itself and every key waiting; the others wait, and when a
    statement ends, the first of them runs the next one for all who wait by
    then. Each key is looked up by a statement that began after its caller
    asked, so an answer is never older than the request. For a database
    across a network, where the round trip and the statement cost more than
    the rows. */
class BatchedLookup
{
public:
    /** Runs one statement for the keys (each once) and returns rows whose
        first cell is the key they belong to. */
    using Statement = std::function<sql::Rows (const std::vector<std::string>& keys)>;

    BatchedLookup (Statement statement, int parallel);

    /** The rows of one key; throws what the statement threw. */
    sql::Rows find (const std::string& key);

private:
    struct Waiter
    {
        std::string key;
        sql::Rows rows;
        std::exception_ptr error;
        std::promise<bool> turn;   // true: run the next statement; false: answered
    };

    void runFor (std::vector<Waiter*>& batch);

    Statement statement;
    int parallel;
    std::mutex lock;
    std::vector<Waiter*> waiting;
    int running = 0;
};

} // namespace kestrune
