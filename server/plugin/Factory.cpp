/*
 * Describes one demo plugin to the host and creates its two objects. The catalog entry supplies
 * the names and class ids, and publishedVersion() the version. The class info calls go by index, 0
 * for the processor and 1 for the controller, and share the fill helpers; createInstance goes by
 * class id instead. A single static factory serves the whole module, so its reference count never
 * destroys it.
 */
#include "Factory.h"
#include "Controller.h"
#include "Processor.h"
#include "Version.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <atomic>
#include <string>
#include <cstring>
#include <string_view>

using namespace Steinberg;

// The comparison is of text, at compile time. The catalog header does not include the SDK, so its
// version string is kept by hand, and an SDK change stops the build until the two agree.
static_assert (std::string_view (kestrune::demo::sdkVersion) == kVstVersionString,
               "moduleinfo.json must name the SDK the plugins are built with");

namespace kestrune::demo
{

namespace
{
    template <size_t size>
    void copyText (char8 (&target)[size], const char* text)
    {
        // strncpy leaves no terminator when the text fills the space, hence the explicit zero: a
        // 64-element array keeps at most 63 characters.
        std::strncpy (target, text, size - 1);
        target[size - 1] = 0;
    }

    // Chosen for the UTF-16 fields of PClassInfoW, which lets one fill template serve both text
    // widths. The size counts characters, not bytes.
    template <size_t size>
    void copyText (char16 (&target)[size], const char* text)
    {
        UString (target, (int32) size).fromAscii (text);
    }

    class Factory : public IPluginFactory3
    {
    public:
        explicit Factory (const DemoClass& c) : demoClass (c), version (publishedVersion())
        {
            processor.fromString (c.processorCid);
            controller.fromString (c.controllerCid);
        }

        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) SMTG_OVERRIDE
        {
            // On a match the macro stores the pointer, adds a reference and returns, so the lines
            // after the list run only for an unknown interface.
            QUERY_INTERFACE (iid, obj, FUnknown::iid, IPluginFactory)
            QUERY_INTERFACE (iid, obj, IPluginFactory::iid, IPluginFactory)
            QUERY_INTERFACE (iid, obj, IPluginFactory2::iid, IPluginFactory2)
            QUERY_INTERFACE (iid, obj, IPluginFactory3::iid, IPluginFactory3)
            *obj = nullptr;
            return kNoInterface;
        }

        // The factory lives as long as the module: references are counted for
        // the host's sake only.
        uint32 PLUGIN_API addRef() SMTG_OVERRIDE
        {
            return ++references;
        }

        uint32 PLUGIN_API release() SMTG_OVERRIDE
        {
            return --references;
        }

        tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) SMTG_OVERRIDE
        {
            if (info == nullptr)
                return kInvalidArgument;

            *info = PFactoryInfo();
            copyText (info->vendor, vendor);
            info->flags = PFactoryInfo::kUnicode;
            return kResultOk;
        }

        int32 PLUGIN_API countClasses() SMTG_OVERRIDE
        {
            // Must stay in step with isClass and with the index tests in the fill helpers.
            return 2;
        }

        tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) SMTG_OVERRIDE
        {
            if (info == nullptr || ! isClass (index))
                return kInvalidArgument;

            *info = PClassInfo();
            fill (index, *info);
            return kResultOk;
        }

        tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) SMTG_OVERRIDE
        {
            if (info == nullptr || ! isClass (index))
                return kInvalidArgument;

            *info = PClassInfo2();
            fill (index, *info);
            return kResultOk;
        }

        tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) SMTG_OVERRIDE
        {
            if (info == nullptr || ! isClass (index))
                return kInvalidArgument;

            *info = PClassInfoW();
            fill (index, *info);
            return kResultOk;
        }

        tresult PLUGIN_API setHostContext (FUnknown*) SMTG_OVERRIDE
        {
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE
        {
            if (obj == nullptr)
                return kInvalidArgument;

            *obj = nullptr;
            FUnknown* instance = nullptr;

            // These are the ids that fillCommon reports, so a host can pass back what it read from
            // the class info.
            if (FUnknownPrivate::iidEqual (cid, processor.toTUID()))
                instance = Processor::create (demoClass);
            else if (FUnknownPrivate::iidEqual (cid, controller.toTUID()))
                instance = Controller::create (demoClass);
            else
                return kNoInterface;

            // A new object starts with one reference and a successful query adds the host's.
            // Releasing the first leaves the host as sole owner, or destroys the object when it
            // lacks the interface.
            auto result = instance->queryInterface (iid, obj);
            instance->release();
            return result == kResultOk ? kResultOk : kNoInterface;
        }

    private:
        static bool isClass (int32 index)
        {
            return index == 0 || index == 1;
        }

        template <typename Info>
        void fillCommon (int32 index, Info& info) const
        {
            (index == 0 ? processor : controller).toTUID (info.cid);
            info.cardinality = PClassInfo::kManyInstances;
            copyText (info.category, index == 0 ? kVstAudioEffectClass : kVstComponentControllerClass);
            copyText (info.name, demoClass.name);
        }

        // PClassInfo has no vendor, version or sub category fields. This non-template overload
        // wins for it, while the larger structs take the template below.
        void fill (int32 index, PClassInfo& info) const
        {
            fillCommon (index, info);
        }

        template <typename Info>
        void fill (int32 index, Info& info) const
        {
            fillCommon (index, info);
            // Distributable tells the host that the processor may run apart from its controller,
            // so the two must not share memory directly. The controller gets no flags and no sub
            // categories.
            info.classFlags = index == 0 ? Vst::kDistributable : 0;
            copyText (info.subCategories, index == 0 ? demoClass.subCategories : "");
            copyText (info.vendor, vendor);
            copyText (info.version, version.c_str());
            copyText (info.sdkVersion, kVstVersionString);
        }

        // Only a reference: the entry must outlive the factory, as the elements of the static
        // demoClasses table do.
        const DemoClass& demoClass;
        std::string version;
        FUID processor, controller;
        // Starts at zero because moduleFactory adds the reference for each caller, the first one
        // included.
        std::atomic<uint32> references { 0 };
    };
}

// The argument counts only on the first call, which builds the factory; later calls return that
// same one whatever they pass.
IPluginFactory* moduleFactory (const DemoClass& demoClass)
{
    // Thread-safe on first use; a module serves one plugin, so one factory.
    static Factory factory (demoClass);
    factory.addRef();
    return &factory;
}

} // namespace kestrune::demo
