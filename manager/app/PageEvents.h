#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Events for the page that work on any thread may send. Each is posted to the
    message thread and handed to the emitter there, unless this object is gone
    by then: nothing reaches the page after its view is destroyed. Create,
    destroy and ask for senders on the message thread only. */
class PageEvents
{
public:
    using Emitter = std::function<void (const juce::Identifier& eventId, const juce::var& payload)>;
    using Sender = Emitter;

    /** The emitter runs on the message thread, for as long as this object lives. */
    explicit PageEvents (Emitter emitter);
    ~PageEvents();

    /** A sender bound to this object, which any thread may copy and call. */
    Sender sender();

private:
    Emitter emitter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PageEvents)
    JUCE_DECLARE_NON_COPYABLE (PageEvents)
};
