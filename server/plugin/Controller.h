#pragma once

#include "DemoClasses.h"

#include "public.sdk/source/vst/vsteditcontroller.h"

namespace kestrune::demo
{

/** The edit controller of a demo plugin: no editor, one parameter (bypass). */
class Controller : public Steinberg::Vst::EditController
{
public:
    static Steinberg::FUnknown* create (const DemoClass& demoClass);

    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) SMTG_OVERRIDE;
};

} // namespace kestrune::demo
