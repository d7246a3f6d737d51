#pragma once

#include "DemoClasses.h"
#include "Effects.h"

#include "public.sdk/source/vst/vstcomponent.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <atomic>

namespace kestrune::demo
{

/** The parameter every demo plugin has: its bypass switch. */
constexpr Steinberg::Vst::ParamID bypassParameter = 0;

/** The audio part of a demo plugin: one main bus in and out (mono or stereo,
    the same on both sides), 32-bit samples, the plugin's effect in place, and a
    bypass that passes the input through. */
class Processor : public Steinberg::Vst::Component, public Steinberg::Vst::IAudioProcessor
{
public:
    explicit Processor (const DemoClass& demoClass);

    static Steinberg::FUnknown* create (const DemoClass& demoClass);

    // IComponent
    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) SMTG_OVERRIDE;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                      Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getBusArrangement (Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                     Steinberg::Vst::SpeakerArrangement& arrangement) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE { return 0; }
    Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setProcessing (Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;

    OBJ_METHODS (Processor, Steinberg::Vst::Component)
    DEFINE_INTERFACES
        DEF_INTERFACE (Steinberg::Vst::IAudioProcessor)
    END_DEFINE_INTERFACES (Steinberg::Vst::Component)
    REFCOUNT_METHODS (Steinberg::Vst::Component)

private:
    void readParameterChanges (Steinberg::Vst::IParameterChanges* changes);
    int mainChannels() const;

    std::unique_ptr<Effect> effect;
    Steinberg::Vst::ProcessSetup setup {};
    std::atomic<bool> bypassed { false };   // set by the audio thread, read with the state
};

} // namespace kestrune::demo
