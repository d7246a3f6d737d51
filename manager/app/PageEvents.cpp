/*
 * Senders hold only a weak reference and post each event to the message thread, where that
 * reference is checked just before the emitter runs.
 */
#include "PageEvents.h"

PageEvents::PageEvents (Emitter e)
    : emitter (std::move (e))
{
}

PageEvents::~PageEvents()
{
    // Events still on their way find nobody from here on.
    masterReference.clear();
}

PageEvents::Sender PageEvents::sender()
{
    juce::WeakReference<PageEvents> self (this);

    return [self] (const juce::Identifier& eventId, const juce::var& payload)
    {
        juce::MessageManager::callAsync ([self, eventId, payload]
        {
            if (auto* events = self.get())
                events->emitter (eventId, payload);
        });
    };
}
