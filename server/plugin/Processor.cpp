/*
 * Runs a demo plugin's effect in the host's audio calls. The host initializes the object, settles
 * buses and sample rate, then activates it, which prepares the effect for those settings; process
 * then copies input to output and works on the output. The bypass flag links the rest: state
 * loading and parameter changes set it, processing and state saving read it. initialize has to
 * succeed first, because later calls use the effect without checking it.
 */
#include "Processor.h"

#include "base/source/fstreamer.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kestrune::demo
{

Processor::Processor (const DemoClass& demoClass)
    : effect (makeEffect (demoClass.id))
{
    FUID controller;
    controller.fromString (demoClass.controllerCid);
    // Tells the host which class to create as the controller. The factory parses the same catalog
    // string, so the two ids agree.
    setControllerClass (controller);

    // Defaults that give setActive a usable sample rate even if setupProcessing has not been
    // called.
    setup.sampleRate = 44100.0;
    setup.maxSamplesPerBlock = 1024;
    setup.symbolicSampleSize = kSample32;
    setup.processMode = kRealtime;
}

FUnknown* Processor::create (const DemoClass& demoClass)
{
    // Both base classes lead to FUnknown, so the conversion has to name one of them.
    return static_cast<IAudioProcessor*> (new Processor (demoClass));
}

tresult PLUGIN_API Processor::initialize (FUnknown* context)
{
    // makeEffect returns nothing for an unknown id; the plugin is refused here, before any bus
    // exists.
    if (effect == nullptr)
        return kResultFalse;

    if (auto result = Component::initialize (context); result != kResultOk)
        return result;

    // owned takes over the reference that new created, so the bus list ends up as the only owner.
    audioInputs.push_back (owned (new AudioBus (USTRING ("Input"), kMain, BusInfo::kDefaultActive, SpeakerArr::kStereo)));
    audioOutputs.push_back (owned (new AudioBus (USTRING ("Output"), kMain, BusInfo::kDefaultActive, SpeakerArr::kStereo)));
    return kResultOk;
}

int Processor::mainChannels() const
{
    if (audioOutputs.empty())
        return 0;

    auto* bus = static_cast<AudioBus*> (audioOutputs[0].get());
    return SpeakerArr::getChannelCount (bus->getArrangement());
}

tresult PLUGIN_API Processor::setActive (TBool state)
{
    // Preparing comes before the base class turns active, as it allocates and clears the effect's
    // state. Deactivating leaves the effect alone; the next activation resets it.
    if (state)
        effect->prepare (setup.sampleRate, mainChannels());

    return Component::setActive (state);
}

tresult PLUGIN_API Processor::setState (IBStream* state)
{
    IBStreamer streamer (state, kLittleEndian);
    int32 value = 0;

    if (! streamer.readInt32 (value))
        return kResultFalse;

    bypassed = value != 0;
    return kResultOk;
}

tresult PLUGIN_API Processor::getState (IBStream* state)
{
    IBStreamer streamer (state, kLittleEndian);
    // Controller::setComponentState reads this same single int32, so a change of layout has to be
    // made there and in setState too.
    return streamer.writeInt32 (bypassed ? 1 : 0) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Processor::setBusArrangements (SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts)
{
    // The counts are tested first so that the first elements are read only when they exist. Stereo
    // in with mono out is refused, and the buses keep their arrangement.
    if (numIns != 1 || numOuts != 1 || inputs[0] != outputs[0]
        || (inputs[0] != SpeakerArr::kMono && inputs[0] != SpeakerArr::kStereo))
        return kResultFalse;

    static_cast<AudioBus*> (audioInputs[0].get())->setArrangement (inputs[0]);
    static_cast<AudioBus*> (audioOutputs[0].get())->setArrangement (outputs[0]);
    return kResultTrue;
}

tresult PLUGIN_API Processor::getBusArrangement (BusDirection dir, int32 index, SpeakerArrangement& arrangement)
{
    auto& buses = dir == kInput ? audioInputs : audioOutputs;

    if (index < 0 || index >= (int32) buses.size())
        return kInvalidArgument;

    arrangement = static_cast<AudioBus*> (buses[(size_t) index].get())->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API Processor::canProcessSampleSize (int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Processor::setupProcessing (ProcessSetup& newSetup)
{
    if (newSetup.symbolicSampleSize != kSample32 || newSetup.sampleRate <= 0.0)
        return kResultFalse;

    // A new rate reaches the effect only at the next setActive, which passes it to prepare.
    setup = newSetup;
    return kResultOk;
}

tresult PLUGIN_API Processor::setProcessing (TBool)
{
    return kResultOk;
}

uint32 PLUGIN_API Processor::getTailSamples()
{
    // At 44100 Hz the 250 ms single echo gives 11025 samples. The 50 ms comb counts 9 echoes of
    // 2205, so 19845. Effects without a tail return 0 and report kNoTail.
    auto tail = effect->tailSamples();
    return tail > 0 ? (uint32) tail : kNoTail;
}

void Processor::readParameterChanges (IParameterChanges* changes)
{
    if (changes == nullptr)
        return;

    for (int32 i = 0; i < changes->getParameterCount(); ++i)
    {
        auto* queue = changes->getParameterData (i);

        // Queues for other parameters and queues without points leave the switch as it was.
        if (queue == nullptr || queue->getParameterId() != bypassParameter || queue->getPointCount() <= 0)
            continue;

        int32 offset = 0;
        ParamValue value = 0.0;

        // A block takes the switch's last position; a bypass has no ramp.
        if (queue->getPoint (queue->getPointCount() - 1, offset, value) == kResultOk)
            bypassed = value >= 0.5;
    }
}

tresult PLUGIN_API Processor::process (ProcessData& data)
{
    // Comes before the early return, so a bypass change also takes effect in a call that carries
    // no audio.
    readParameterChanges (data.inputParameterChanges);

    // A call without audio only delivers parameter changes.
    if (data.numInputs == 0 || data.numOutputs == 0 || data.numSamples <= 0)
        return kResultOk;

    if (data.symbolicSampleSize != kSample32)
        return kResultFalse;

    auto& in = data.inputs[0];
    auto& out = data.outputs[0];
    auto channels = std::min (in.numChannels, out.numChannels);

    // The effect works in place, so the input must be in the output buffers first; a bypass then
    // only has to skip the effect. Hosts may pass the same buffer for both, which needs no copy.
    for (int32 c = 0; c < channels; ++c)
        if (in.channelBuffers32[c] != out.channelBuffers32[c])
            std::memcpy (out.channelBuffers32[c], in.channelBuffers32[c], (size_t) data.numSamples * sizeof (float));

    // With one input and two output channels, channel 0 is copied and channel 1 is silenced
    // instead of keeping old buffer contents.
    for (int32 c = channels; c < out.numChannels; ++c)
        std::memset (out.channelBuffers32[c], 0, (size_t) data.numSamples * sizeof (float));

    if (! bypassed)
        effect->process (out.channelBuffers32, channels, data.numSamples);

    // Marks no channel as silent, since an echo can still sound after the input has stopped.
    out.silenceFlags = 0;
    return kResultOk;
}

} // namespace kestrune::demo
