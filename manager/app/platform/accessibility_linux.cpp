#include "Platform.h"

#include <juce_graphics/juce_graphics.h>

#include <atk-bridge.h>
#include <atk/atk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>
#include <thread>

// The program's window on the desktop's accessibility bus (AT-SPI), without GTK:
// an ATK application with one frame, holding a socket into which the web view
// host's plug (the page's whole tree) is embedded. ATK objects live on a GLib
// main loop of their own thread, where the AT-SPI bridge answers the bus; the
// message thread only hands changes over to it.

namespace
{
    //==============================================================================
    // A node with a fixed role and name and a list of children.

    struct KaNode
    {
        // Has to stay the first member: GObject and ATK hold a node as an AtkObject pointer, and
        // KA_NODE casts that same address back.
        AtkObject parent;
        GPtrArray* children;
        gboolean active;
        gint x, y, width, height;
    };

    struct KaNodeClass
    {
        AtkObjectClass parentClass;
    };

    GType kaNodeGetType();
    GType kaFrameGetType();

    // Casts without a type check, so it fits nodes and frames only; the socket is an AtkSocket and
    // has no such fields.
    #define KA_NODE(o) (reinterpret_cast<KaNode*> (o))

    gint kaNodeGetNChildren (AtkObject* object)
    {
        return (gint) KA_NODE (object)->children->len;
    }

    // Answers null outside the list: with the frame's one child, 0 gives the socket, while 1 and
    // -1 give null. The child carries an added reference that the caller has to release.
    AtkObject* kaNodeRefChild (AtkObject* object, gint index)
    {
        auto* children = KA_NODE (object)->children;

        if (index < 0 || (guint) index >= children->len)
            return nullptr;

        return ATK_OBJECT (g_object_ref (g_ptr_array_index (children, (guint) index)));
    }

    gint kaNodeGetIndexInParent (AtkObject* object)
    {
        auto* parent = atk_object_get_parent (object);

        if (parent == nullptr || ! G_TYPE_CHECK_INSTANCE_TYPE (parent, kaNodeGetType()))
            return -1;

        guint index = 0;
        return g_ptr_array_find (KA_NODE (parent)->children, object, &index) ? (gint) index : -1;
    }

    AtkStateSet* kaNodeRefStateSet (AtkObject* object)
    {
        auto* states = atk_state_set_new();
        atk_state_set_add_state (states, ATK_STATE_ENABLED);
        atk_state_set_add_state (states, ATK_STATE_SENSITIVE);
        atk_state_set_add_state (states, ATK_STATE_VISIBLE);
        atk_state_set_add_state (states, ATK_STATE_SHOWING);

        if (G_TYPE_CHECK_INSTANCE_TYPE (object, kaFrameGetType()))
        {
            atk_state_set_add_state (states, ATK_STATE_RESIZABLE);

            if (KA_NODE (object)->active)
                atk_state_set_add_state (states, ATK_STATE_ACTIVE);
        }

        return states;
    }

    void kaNodeFinalize (GObject* object)
    {
        g_ptr_array_unref (KA_NODE (object)->children);
        // Names AtkObject's class outright. A frame inherits this function, so going to the parent
        // of the object's own class would lead back here without end.
        G_OBJECT_CLASS (g_type_class_peek (ATK_TYPE_OBJECT))->finalize (object);
    }

    void kaNodeClassInit (gpointer klass, gpointer)
    {
        auto* atkClass = ATK_OBJECT_CLASS (klass);
        atkClass->get_n_children = kaNodeGetNChildren;
        atkClass->ref_child = kaNodeRefChild;
        atkClass->get_index_in_parent = kaNodeGetIndexInParent;
        atkClass->ref_state_set = kaNodeRefStateSet;
        G_OBJECT_CLASS (klass)->finalize = kaNodeFinalize;
    }

    void kaNodeInit (GTypeInstance* instance, gpointer)
    {
        // Runs for frames too, since GObject initialises an instance for each ancestor type. The
        // free function makes the array the owner of one reference per child.
        KA_NODE (instance)->children = g_ptr_array_new_with_free_func (g_object_unref);
    }

    GType kaNodeGetType()
    {
        static GType type = 0;

        if (type == 0)
            type = g_type_register_static_simple (ATK_TYPE_OBJECT, "KestruneAccessibleNode",
                                                  sizeof (KaNodeClass), kaNodeClassInit,
                                                  sizeof (KaNode), kaNodeInit, GTypeFlags (0));
        return type;
    }

    //==============================================================================
    // The frame: a node that is a window (for window events) with a place on the screen.

    void kaFrameGetExtents (AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType)
    {
        // GObject passes the instance itself as the interface pointer, so this cast reaches the
        // frame. The fields are zero until the first setBounds has run.
        auto* node = KA_NODE (component);
        *x = node->x;
        *y = node->y;
        *width = node->width;
        *height = node->height;
    }

    void kaFrameComponentInit (gpointer iface, gpointer)
    {
        static_cast<AtkComponentIface*> (iface)->get_extents = kaFrameGetExtents;
    }

    // AtkWindow needs no functions filled in here, but the frame has to implement it, or the
    // activate and deactivate signals that setActive emits would not exist on it.
    void kaFrameWindowInit (gpointer, gpointer) {}

    GType kaFrameGetType()
    {
        static GType type = 0;

        if (type == 0)
        {
            // With no class or instance functions of its own, the frame uses the node's: GObject
            // copies the parent's class table and runs kaNodeInit on each frame.
            type = g_type_register_static_simple (kaNodeGetType(), "KestruneAccessibleFrame",
                                                  sizeof (KaNodeClass), nullptr, sizeof (KaNode), nullptr, GTypeFlags (0));

            const GInterfaceInfo component { kaFrameComponentInit, nullptr, nullptr };
            const GInterfaceInfo window { kaFrameWindowInit, nullptr, nullptr };
            g_type_add_interface_static (type, ATK_TYPE_COMPONENT, &component);
            g_type_add_interface_static (type, ATK_TYPE_WINDOW, &window);
        }

        return type;
    }

    //==============================================================================
    // What ATK asks of a toolkit: the root, its name, and global event listeners
    // (signal emission hooks), through which the bridge hears every change.

    AtkObject* rootObject = nullptr;

    AtkObject* utilGetRoot()                 { return rootObject; }
    const gchar* utilGetToolkitName()        { return "JUCE"; }
    const gchar* utilGetToolkitVersion()     { return "8"; }

    struct Hook { guint signalId; gulong hookId; };
    GHashTable* hooks = nullptr;   // listener id -> Hook
    guint lastListener = 0;

    // Turns an event name into an emission hook. In "Toolkit:AtkObject:children-changed:add" the
    // type is AtkObject, the signal children-changed and the detail add; without a fourth part the
    // detail is 0 and the hook hears every detail. Answers 0 when the type is not registered or
    // has no such signal.
    guint utilAddGlobalEventListener (GSignalEmissionHook listener, const gchar* eventType)
    {
        // "Toolkit:Type:signal[:detail]"; the two-part old form is not offered, so
        // the bridge uses the AtkWindow signals for window events.
        auto** parts = g_strsplit (eventType, ":", 4);
        guint result = 0;

        if (g_strv_length (parts) >= 3)
        {
            const auto type = g_type_from_name (parts[1]);

            if (type != 0)
            {
                // A type's signals are registered when its class or interface is first
                // initialised, so this reference has to come before the lookup. It is kept, so the
                // type stays loaded.
                gpointer typeRef = G_TYPE_IS_INTERFACE (type) ? g_type_default_interface_ref (type)
                                                             : g_type_class_ref (type);
                const auto signalId = g_signal_lookup (parts[2], type);
                const auto detail = parts[3] != nullptr ? g_quark_from_string (parts[3]) : 0;

                if (signalId != 0)
                {
                    const auto hookId = g_signal_add_emission_hook (signalId, detail, listener, nullptr, nullptr);
                    result = ++lastListener;
                    g_hash_table_insert (hooks, GUINT_TO_POINTER (result), new Hook { signalId, hookId });
                }

                juce::ignoreUnused (typeRef);
            }
        }

        g_strfreev (parts);
        return result;
    }

    void utilRemoveGlobalEventListener (guint listenerId)
    {
        // An id that is not in the table is ignored. The table has no free functions, so the Hook
        // has to be deleted by hand.
        if (auto* hook = static_cast<Hook*> (g_hash_table_lookup (hooks, GUINT_TO_POINTER (listenerId))))
        {
            g_signal_remove_emission_hook (hook->signalId, hook->hookId);
            g_hash_table_remove (hooks, GUINT_TO_POINTER (listenerId));
            delete hook;
        }
    }

    // Overwrites function pointers in ATK's shared utility class, where the bridge finds the
    // toolkit. The table has to exist before the first listener is added, and the class reference
    // is kept so the pointers stay.
    void installToolkit()
    {
        hooks = g_hash_table_new (g_direct_hash, g_direct_equal);

        auto* util = ATK_UTIL_CLASS (g_type_class_ref (ATK_TYPE_UTIL));
        util->get_root = utilGetRoot;
        util->get_toolkit_name = utilGetToolkitName;
        util->get_toolkit_version = utilGetToolkitVersion;
        util->add_global_event_listener = utilAddGlobalEventListener;
        util->remove_global_event_listener = utilRemoveGlobalEventListener;
    }

    // The caller keeps the reference from creation and the parent's array takes one of its own. A
    // parent has to be a node or a frame, because its array is reached by an unchecked cast.
    AtkObject* makeNode (GType type, AtkRole role, const char* name, AtkObject* parent)
    {
        auto* object = ATK_OBJECT (g_object_new (type, nullptr));
        atk_object_set_role (object, role);
        atk_object_set_name (object, name);

        if (parent != nullptr)
        {
            atk_object_set_parent (object, parent);
            g_ptr_array_add (KA_NODE (parent)->children, g_object_ref (object));
        }

        return object;
    }
}

namespace platform
{
    //==============================================================================
    struct AccessibleWindow::Impl
    {
        Impl (const juce::String& applicationName, const juce::String& windowTitle)
        {
            context = g_main_context_default();
            loop = g_main_loop_new (context, FALSE);

            thread = std::thread ([this, app = applicationName.toStdString(), title = windowTitle.toStdString()]
            {
                installToolkit();
                rootObject = makeNode (kaNodeGetType(), ATK_ROLE_APPLICATION, app.c_str(), nullptr);
                frame = makeNode (kaFrameGetType(), ATK_ROLE_FRAME, title.c_str(), rootObject);

                socket = ATK_OBJECT (g_object_new (ATK_TYPE_SOCKET, nullptr));
                atk_object_set_role (socket, ATK_ROLE_FILLER);
                atk_object_set_parent (socket, frame);
                g_ptr_array_add (KA_NODE (frame)->children, socket);

                // Lines told at once: notifications inside a status bar, which
                // readers speak by their name as they show, without "notification".
                statusBar = makeNode (kaNodeGetType(), ATK_ROLE_STATUSBAR, "", frame);

                // Without a session bus or an accessibility bus the bridge gives up,
                // and the loop serves nobody.
                atk_bridge_adaptor_init (nullptr, nullptr);
                g_main_loop_run (loop);
                atk_bridge_adaptor_cleanup();
            });
        }

        ~Impl()
        {
            // Queued like the other changes, the quit is dispatched by the running loop. Called
            // directly, it could come before g_main_loop_run, be lost and leave the join waiting.
            // Queued closures use this object, so the thread has to end before the members go.
            onLoop ([this] { g_main_loop_quit (loop); });
            thread.join();
            g_main_loop_unref (loop);
        }

        /** Runs the change on the loop's thread, where the ATK objects live, once
            the bridge is up (an idle source, never the caller's thread). */
        void onLoop (std::function<void()> change)
        {
            // Runs once and is then removed. Idle sources of equal priority are dispatched in the
            // order they were attached, so changes keep the order of the calls that made them.
            auto* source = g_idle_source_new();

            g_source_set_callback (source,
                                   [] (gpointer data) -> gboolean
                                   {
                                       (*static_cast<std::function<void()>*> (data))();
                                       return G_SOURCE_REMOVE;
                                   },
                                   new std::function<void()> (std::move (change)),
                                   [] (gpointer data) { delete static_cast<std::function<void()>*> (data); });
            g_source_attach (source, context);
            g_source_unref (source);
        }

        GMainContext* context = nullptr;
        GMainLoop* loop = nullptr;
        AtkObject* frame = nullptr;
        AtkObject* socket = nullptr;
        AtkObject* statusBar = nullptr;
        std::string embedded;
        std::thread thread;
    };

    // After either early return impl stays null, and embed, setActive and setBounds then do
    // nothing.
    AccessibleWindow::AccessibleWindow (const juce::String& applicationName, const juce::String& windowTitle)
    {
        // The same switch as GTK's: no bridge at all.
        if (juce::SystemStats::getEnvironmentVariable ("NO_AT_BRIDGE", {}) == "1")
            return;

        // Without a session bus, where a screen reader would find the
        // accessibility bus, D-Bus would start dbus-launch for the bridge.
        const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

        // With no address set and XDG_RUNTIME_DIR at /run/user/1000, the existence of
        // /run/user/1000/bus decides; with neither set, no bridge is started.
        if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isEmpty()
            && (runtime.isEmpty() || ! juce::File (runtime).getChildFile ("bus").exists()))
            return;

        impl = std::make_unique<Impl> (applicationName, windowTitle);
    }

    AccessibleWindow::~AccessibleWindow() = default;

    void AccessibleWindow::embed (const juce::String& plugId)
    {
        if (impl == nullptr || plugId.isEmpty())
            return;

        impl->onLoop ([i = impl.get(), id = plugId.toStdString()]
        {
            // Compared on the loop's thread, so a repeated id is dropped even if the first was
            // still queued at the call.
            if (i->embedded == id)
                return;

            i->embedded = id;
            atk_socket_embed (ATK_SOCKET (i->socket), id.c_str());
        });
    }

    void AccessibleWindow::setActive (bool active)
    {
        if (impl == nullptr)
            return;

        impl->onLoop ([i = impl.get(), active]
        {
            auto* node = KA_NODE (i->frame);

            if (node->active == (gboolean) active)
                return;

            // Stored before the notifications, so that a listener asking for the state set in
            // response already gets the new value.
            node->active = active;
            atk_object_notify_state_change (i->frame, ATK_STATE_ACTIVE, active);
            g_signal_emit_by_name (i->frame, active ? "activate" : "deactivate");
        });
    }

    void AccessibleWindow::setBounds (juce::Rectangle<int> screenBounds)
    {
        if (impl == nullptr)
            return;

        impl->onLoop ([i = impl.get(), screenBounds]
        {
            // One closure sets all four values on the thread that also answers the bridge, so an
            // extents query cannot meet a half-updated place.
            auto* node = KA_NODE (i->frame);
            node->x = screenBounds.getX();
            node->y = screenBounds.getY();
            node->width = screenBounds.getWidth();
            node->height = screenBounds.getHeight();
        });
    }

    void AccessibleWindow::announce (const juce::String& text)
    {
        if (impl == nullptr || text.trim().isEmpty())
            return;

        impl->onLoop ([i = impl.get(), line = text.trim().toStdString()]
        {
            // Each line is a notification of its own: a reader that reads the
            // name only when it gets to the event still reads this line, not a
            // later one. The few latest stay, for a reader that looks back.
            auto* children = KA_NODE (i->statusBar)->children;

            while (children->len >= 4)
            {
                auto* oldest = ATK_OBJECT (g_object_ref (g_ptr_array_index (children, 0)));
                g_ptr_array_remove_index (children, 0);
                g_signal_emit_by_name (i->statusBar, "children-changed::remove", 0, oldest);
                g_object_unref (oldest);
            }

            auto* notice = makeNode (kaNodeGetType(), ATK_ROLE_NOTIFICATION, line.c_str(), i->statusBar);
            g_signal_emit_by_name (i->statusBar, "children-changed::add", (gint) children->len - 1, notice);
            atk_object_notify_state_change (notice, ATK_STATE_SHOWING, TRUE);
            g_object_unref (notice);
        });
    }

    //==============================================================================
    juce::String embeddedAccessibleId (unsigned long window)
    {
        // GTK's plug announces its accessible (bus name and object path) in this
        // property of its window, for whoever embeds it.
        auto* display = ::XOpenDisplay (nullptr);

        if (display == nullptr)
            return {};

        // True asks for an existing atom only. When the name was never registered this is None,
        // and the search ends at once.
        const auto property = ::XInternAtom (display, "_XEMBED_AT_SPI_PATH", True);
        juce::String result;

        // Searches depth first and keeps the first property text found. It is a std::function
        // because the lambda has to call itself by name.
        std::function<void (::Window)> search = [&] (::Window w)
        {
            if (result.isNotEmpty() || property == None)
                return;

            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;

            // The length is in units of four bytes, so at most 4096 bytes are read; with format 8,
            // count is then the text's length in bytes.
            if (::XGetWindowProperty (display, w, property, 0, 1024, False, AnyPropertyType,
                                      &type, &format, &count, &after, &data) == Success && data != nullptr)
            {
                if (format == 8 && count > 0)
                    result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);

                ::XFree (data);
            }

            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;

            if (result.isEmpty() && ::XQueryTree (display, w, &root, &parent, &children, &n) != 0)
            {
                for (unsigned int c = 0; c < n; ++c)
                    search (children[c]);

                if (children != nullptr)
                    ::XFree (children);
            }
        };

        search ((::Window) window);
        ::XCloseDisplay (display);
        return result;
    }
}
