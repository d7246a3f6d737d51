#pragma once

#include <memory>
#include <string_view>

namespace kestrune::demo
{

/** The sound of one demo plugin: a small real-time effect on float channels. */
class Effect
{
public:
    virtual ~Effect() = default;

    /** Sets the effect up for a sample rate and channel count and clears its
        state. Called while the plugin is inactive: allocations belong here. */
    virtual void prepare (double sampleRate, int numChannels) = 0;

    /** Processes the channels in place; never allocates or blocks. */
    virtual void process (float* const* channels, int numChannels, int numSamples) = 0;

    /** How long the output goes on after the input stops, in samples. */
    virtual int tailSamples() const { return 0; }
};

/** The effect of the catalog plugin with this id, or nothing for an unknown id. */
std::unique_ptr<Effect> makeEffect (std::string_view pluginId);

} // namespace kestrune::demo
