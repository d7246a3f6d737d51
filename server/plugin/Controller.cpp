/*
 * Presents a demo plugin's single bypass switch to the host and sets it from the processor's saved
 * state.
 */
#include "Controller.h"
#include "Processor.h"

#include "base/source/fstreamer.h"
#include "pluginterfaces/base/ustring.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kestrune::demo
{

FUnknown* Controller::create (const DemoClass&)
{
    return static_cast<IEditController*> (new Controller());
}

tresult PLUGIN_API Controller::initialize (FUnknown* context)
{
    if (auto result = EditController::initialize (context); result != kResultOk)
        return result;

    // A step count of 1 makes this a two-state switch, off by default.
    parameters.addParameter (USTRING ("Bypass"), nullptr, 1, 0.0,
                             ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, bypassParameter);
    return kResultOk;
}

tresult PLUGIN_API Controller::setComponentState (IBStream* state)
{
    // Must match what Processor::getState writes: one little-endian int32, where any non-zero
    // value means bypassed.
    IBStreamer streamer (state, kLittleEndian);
    int32 bypassed = 0;

    if (! streamer.readInt32 (bypassed))
        return kResultFalse;

    return setParamNormalized (bypassParameter, bypassed != 0 ? 1.0 : 0.0);
}

} // namespace kestrune::demo
