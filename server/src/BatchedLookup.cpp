/*
 * Gathers lookups made at the same time into shared statements. A find queues its waiter, then
 * either leaves it there or takes the whole queue into run. That executes one statement, hands any
 * newer queue to a waiting caller's thread through runWaiting, and only then delivers its own
 * answers. The mutex guards the queue and the count; a batch belongs to the thread that runs it.
 */
#include "BatchedLookup.h"

#include <algorithm>

namespace kestrune
{

BatchedLookup::BatchedLookup (Statement s, int p) : statement (std::move (s)), parallel (p) {}

void BatchedLookup::find (std::string key, Post post, Done done)
{
    auto waiter = std::make_unique<Waiter>();
    waiter->key = std::move (key);
    waiter->post = std::move (post);
    waiter->done = std::move (done);
    // Moving the unique_ptr leaves the Waiter where it is, so run can still recognise this caller
    // by address.
    const Waiter* own = waiter.get();
    Batch batch;

    {
        std::lock_guard<std::mutex> guard (lock);
        waiting.push_back (std::move (waiter));

        if (running >= parallel)
            return;

        ++running;
        batch.swap (waiting);
    }

    run (std::move (batch), own);
}

void BatchedLookup::runWaiting()
{
    Batch batch;

    {
        std::lock_guard<std::mutex> guard (lock);
        batch.swap (waiting);

        // With `parallel` above 1, a find on another thread may have emptied the queue first; the
        // slot is then given back.
        if (batch.empty())
        {
            --running;
            return;
        }
    }

    run (std::move (batch), nullptr);
}

void BatchedLookup::run (Batch batch, const Waiter* own)
{
    std::vector<std::string> keys;

    for (auto& w : batch)
        if (std::find (keys.begin(), keys.end(), w->key) == keys.end())
            keys.push_back (w->key);

    try
    {
        auto rows = statement (keys);

        for (auto& row : rows)
            for (auto& w : batch)
                if (w->key == row.text (0))
                    w->rows.push_back (row);
    }
    catch (...)
    {
        for (auto& w : batch)
            w->error = std::current_exception();
    }

    // The next statement, for the keys that came meanwhile, runs on the
    // thread of the first of them, so that this one goes back to its own work.
    Post next;

    {
        std::lock_guard<std::mutex> guard (lock);

        // A handed-over slot stays counted: with `parallel` 1, a find arriving now sees 1 >= 1 and
        // only queues.
        if (waiting.empty())
            --running;
        else
            next = waiting.front()->post;
    }

    if (next)
        next ([this] { runWaiting(); });

    for (auto& w : batch)
    {
        if (w.get() == own)
            w->done (std::move (w->rows), w->error);
        else
            w->post ([done = std::move (w->done), rows = std::move (w->rows), error = w->error]() mutable
            {
                done (std::move (rows), error);
            });
    }
}

} // namespace kestrune
