#include "BatchedLookup.h"

#include <algorithm>

namespace kestrune
{

BatchedLookup::BatchedLookup (Statement s, int p) : statement (std::move (s)), parallel (p) {}

sql::Rows BatchedLookup::find (const std::string& key)
{
    Waiter me;
    me.key = key;
    auto myTurn = me.turn.get_future();
    std::vector<Waiter*> batch;
    bool leading = false;

    {
        std::lock_guard<std::mutex> guard (lock);

        if (running < parallel)
        {
            ++running;
            leading = true;
            batch.swap (waiting);
        }
        else
        {
            waiting.push_back (&me);
        }
    }

    if (! leading)
    {
        if (! myTurn.get())
        {
            if (me.error != nullptr)
                std::rethrow_exception (me.error);

            return std::move (me.rows);
        }

        // Handed the next statement: no longer among those waiting.
        std::lock_guard<std::mutex> guard (lock);
        batch.swap (waiting);
    }

    batch.push_back (&me);
    runFor (batch);
    Waiter* next = nullptr;

    {
        std::lock_guard<std::mutex> guard (lock);

        if (waiting.empty())
        {
            --running;
        }
        else
        {
            next = waiting.front();
            waiting.erase (waiting.begin());
        }
    }

    for (auto* w : batch)
        if (w != &me)
            w->turn.set_value (false);

    if (next != nullptr)
        next->turn.set_value (true);

    if (me.error != nullptr)
        std::rethrow_exception (me.error);

    return std::move (me.rows);
}

void BatchedLookup::runFor (std::vector<Waiter*>& batch)
{
    std::vector<std::string> keys;

    for (auto* w : batch)
        if (std::find (keys.begin(), keys.end(), w->key) == keys.end())
            keys.push_back (w->key);

    try
    {
        auto rows = statement (keys);

        for (auto& row : rows)
            for (auto* w : batch)
                if (w->key == row.text (0))
                    w->rows.push_back (row);
    }
    catch (...)
    {
        for (auto* w : batch)
            w->error = std::current_exception();
    }
}

} // namespace kestrune
