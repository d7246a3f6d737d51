#include "WebViewHost.h"
#include "HostEnvironment.h"

#include <cmath>
#include <cstdlib>
#include <malloc.h>

namespace
{
    // What the page calls to reach the program; JUCE's page scripts build on it.
    constexpr const char* integrationScript = R"(
window.__JUCE__ = {
  postMessage: function (object) {
    window.webkit.messageHandlers.__JUCE__.postMessage(object);
  },
};
)";

    struct Ground
    {
        bool set = false;
        GdkRGBA rgba {};
        bool dark = false;
    };

    // The page's ground before it paints, as ARGB in hex; empty: the theme's.
    Ground groundFrom (const nlohmann::json& init)
    {
        const auto text = init.value ("backgroundColour", std::string());

        if (text.empty())
            return {};

        const auto argb = (uint32_t) std::strtoull (text.c_str(), nullptr, 16);
        const auto channel = [argb] (int shift) { return (double) ((argb >> shift) & 0xff) / 255.0; };
        const auto r = channel (16), g = channel (8), b = channel (0);

        // Perceived brightness, as JUCE's Colour reckons it.
        const auto brightness = std::sqrt (r * r * 0.241 + g * g * 0.691 + b * b * 0.068);
        return { true, { r, g, b, channel (24) }, brightness < 0.5 };
    }

    std::string uriOf (WebKitNavigationAction* action)
    {
        const auto* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
        return uri != nullptr ? uri : "";
    }

    template <typename Function>
    void connect (gpointer instance, const char* signal, Function* function, gpointer data)
    {
        g_signal_connect (instance, signal, G_CALLBACK (function), data);
    }
}

WebViewHost::WebViewHost (HostChannel& channelToUse, const nlohmann::json& initialisation)
    : channel (channelToUse), init (initialisation)
{
}

int WebViewHost::run()
{
    const auto ground = groundFrom (init);

    // WebKit cannot draw into an X11 window from GTK's Wayland back end.
    gdk_set_allowed_backends ("x11");
    g_set_prgname (KESTRUNE_HOST_APPLICATION_NAME);
    prepareHostEnvironment (ground.set && ground.dark);

    if (! gtk_init_check (nullptr, nullptr))
        return 1;

    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    if (const auto agent = init.value ("userAgent", std::string()); ! agent.empty())
        webkit_settings_set_user_agent (settings, agent.c_str());

    plug = gtk_plug_new (0);
    auto* container = gtk_scrolled_window_new (nullptr, nullptr);
    auto* webViewWidget = webkit_web_view_new_with_settings (settings);
    webView = WEBKIT_WEB_VIEW (webViewWidget);

    // The plug is the web view's window inside the program's: a reader names it as the program does.
    atk_object_set_name (gtk_widget_get_accessible (plug), KESTRUNE_HOST_WINDOW_NAME);

    // The ground shown until the page paints; the GTK host around the web view
    // is drawn before WebKit's first frame, so it gets the same instead of the theme's.
    if (ground.set)
    {
        webkit_web_view_set_background_color (webView, &ground.rgba);

        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        for (auto* widget : { plug, container })
            gtk_widget_override_background_color (widget, GTK_STATE_FLAG_NORMAL, &ground.rgba);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    if (init.value ("nativeIntegrationsEnabled", false))
    {
        auto* manager = webkit_web_view_get_user_content_manager (webView);

        connect (manager, "script-message-received::__JUCE__",
                 +[] (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
                 {
                     auto* text = jsc_value_to_string (webkit_javascript_result_get_js_value (result));
                     static_cast<WebViewHost*> (self)->channel.send ("invokeCallback", text != nullptr ? text : "");
                     g_free (text);
                 },
                 this);

        webkit_user_content_manager_register_script_message_handler (manager, "__JUCE__");

        webkit_web_context_register_uri_scheme (webkit_web_view_get_context (webView), "juce",
                                                +[] (WebKitURISchemeRequest* request, gpointer self)
                                                {
                                                    static_cast<WebViewHost*> (self)->resourceRequested (request);
                                                },
                                                this, nullptr);

        const auto scripts = std::string (integrationScript) + "\n" + init.value ("userScript", std::string());
        auto* script = webkit_user_script_new (scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script (manager, script);
        webkit_user_script_unref (script);
    }

    gtk_container_add (GTK_CONTAINER (container), webViewWidget);
    gtk_container_add (GTK_CONTAINER (plug), container);

    // The web view's own accessible is only the socket that the page's tree
    // hangs in. As the plain filler WebKit makes it, GTK reports it focused
    // whenever the plug takes the keyboard; when that comes after the page has
    // focused a field of its own (the program hands the plug the focus again
    // once its window has settled), a reader follows it out of the field and
    // says "leaving form. grayed.". GTK reports no focus on a redundant object
    // and readers pass over it: the focus they follow is the page's own. It is
    // asked for once the view is in its container, which gives it its parent.
    atk_object_set_role (gtk_widget_get_accessible (webViewWidget), ATK_ROLE_REDUNDANT_OBJECT);

    connect (webView, "decide-policy",
             +[] (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) -> gboolean
             {
                 return static_cast<WebViewHost*> (self)->decidePolicy (decision, type) ? TRUE : FALSE;
             },
             this);

    connect (webView, "load-changed",
             +[] (WebKitWebView* view, WebKitLoadEvent event, gpointer self)
             {
                 if (event == WEBKIT_LOAD_FINISHED)
                 {
                     const auto* uri = webkit_web_view_get_uri (view);
                     static_cast<WebViewHost*> (self)->channel.send ("pageFinishedLoading", { { "url", uri != nullptr ? uri : "" } });
                 }
             },
             this);

    connect (webView, "load-failed",
             +[] (WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) -> gboolean
             {
                 static_cast<WebViewHost*> (self)->channel.send ("pageLoadHadNetworkError",
                                                                 { { "error", error != nullptr ? error->message : "unknown error" } });
                 return FALSE;
             },
             this);

    connect (webView, "web-process-terminated",
             +[] (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
             {
                 static_cast<WebViewHost*> (self)->webProcessEnded (reason);
             },
             this);

    gtk_widget_show_all (plug);

    // The web view is the plug's focus widget from the start, not only after a
    // click on it: once the program hands the plug the keyboard, key presses
    // reach the page instead of the scrolled window around it.
    gtk_widget_grab_focus (webViewWidget);

    channel.sendWindowId ((unsigned long) gtk_plug_get_id (GTK_PLUG (plug)));

    g_unix_fd_add (channel.getInputFd(), (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR),
                   +[] (gint, GIOCondition, gpointer self) -> gboolean
                   {
                       static_cast<WebViewHost*> (self)->readFromProgram();
                       return TRUE;
                   },
                   this);

    // The program reads the window's id first, so only then the commands waiting
    // in the pipe: a page it already asked for loads with no blank page before it.
    readFromProgram();

    if (lastRequestedUrl.empty())
        webkit_web_view_load_uri (webView, "about:blank");

    gtk_main();
    return 0;
}

void WebViewHost::readFromProgram()
{
    // The program has gone: nothing is left to host.
    if (! channel.readWaiting ([this] (const auto& command, const auto& params) { handle (command, params); }))
        std::exit (1);
}

void WebViewHost::handle (const std::string& command, const nlohmann::json& params)
{
    if      (command == "quit")                     gtk_main_quit();
    else if (command == "goToURL")                  goToUrl (params);
    else if (command == "goBack")                   webkit_web_view_go_back (webView);
    else if (command == "goForward")                webkit_web_view_go_forward (webView);
    else if (command == "refresh")                  webkit_web_view_reload (webView);
    else if (command == "stop")                     webkit_web_view_stop_loading (webView);
    else if (command == "decision")                 decide (params);
    else if (command == "evaluateJavascript")       evaluate (params);
    else if (command == "resourceRequestResponse")  answerResource (params);
}

void WebViewHost::goToUrl (const nlohmann::json& params)
{
    if (! params.is_object() || ! params.contains ("url") || ! params["url"].is_string())
        return;

    lastRequestedUrl = params["url"].get<std::string>();
    webkit_web_view_load_uri (webView, lastRequestedUrl.c_str());
}

bool WebViewHost::decidePolicy (WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    switch (type)
    {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        {
            auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
            const auto* frameName = webkit_navigation_action_get_frame_name (action);

            // Navigations of subframes keep WebKit's own handling.
            if (frameName != nullptr && *frameName != 0)
                return false;

            const auto id = nextDecision++;
            decisions[id] = WEBKIT_POLICY_DECISION (g_object_ref (decision));
            channel.send ("pageAboutToLoad", { { "url", uriOf (action) }, { "decision_id", id } });
            return true;
        }

        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        {
            auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
            channel.send ("newWindowAttemptingToLoad", { { "url", uriOf (action) } });

            // Never a new window.
            webkit_policy_decision_ignore (decision);
            return true;
        }

        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            webkit_policy_decision_use (decision);
            return true;

        default:
            return false;
    }
}

void WebViewHost::decide (const nlohmann::json& params)
{
    if (! params.is_object() || ! params.contains ("decision_id") || ! params["decision_id"].is_number_integer())
        return;

    const auto found = decisions.find (params["decision_id"].get<int64_t>());

    if (found == decisions.end())
        return;

    if (params.value ("allow", false))
        webkit_policy_decision_use (found->second);
    else
        webkit_policy_decision_ignore (found->second);

    g_object_unref (found->second);
    decisions.erase (found);
}

void WebViewHost::evaluate (const nlohmann::json& params)
{
    if (! params.is_object() || ! params.contains ("script") || ! params["script"].is_string())
        return;

    const auto script = params["script"].get<std::string>();

    // The program waits for an answer only where it asked for one (the events
    // and native call answers it sends the page ask for none): an answer it did
    // not wait for would be taken for the next one's, and reading the result
    // costs a JavaScript value in this process for nothing.
    if (! params.value ("requireCallback", true))
    {
        webkit_web_view_evaluate_javascript (webView, script.c_str(), (gssize) script.size(), nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }

    webkit_web_view_evaluate_javascript (webView, script.c_str(), (gssize) script.size(), nullptr, nullptr, nullptr,
                                         +[] (GObject*, GAsyncResult* result, gpointer self)
                                         {
                                             static_cast<WebViewHost*> (self)->scriptFinished (result);
                                         },
                                         this);
}

void WebViewHost::scriptFinished (GAsyncResult* result)
{
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (webView, result, &error);

    nlohmann::json answer { { "success", value != nullptr }, { "hasPayload", false },
                            { "payload", nullptr }, { "error", "" } };

    if (value == nullptr)
    {
        if (error != nullptr)
            answer["error"] = error->message;
    }
    else
    {
        // undefined has no JSON form: the answer then carries no payload.
        if (auto* json = jsc_value_to_json (value, 0); json != nullptr)
        {
            answer["payload"] = nlohmann::json::parse (json, nullptr, false);
            answer["hasPayload"] = ! answer["payload"].is_discarded();

            if (! answer["hasPayload"].get<bool>())
                answer["payload"] = nullptr;

            g_free (json);
        }

        g_object_unref (value);
    }

    if (error != nullptr)
        g_error_free (error);

    channel.send ("evaluateJavascriptCallbackParams", answer);
}

void WebViewHost::resourceRequested (WebKitURISchemeRequest* request)
{
    const auto* path = webkit_uri_scheme_request_get_path (request);
    const auto id = nextRequest++;
    requests[id] = request;
    channel.send ("resourceRequest", { { "requestId", id }, { "path", path != nullptr ? path : "" } });
}

void WebViewHost::answerResource (const nlohmann::json& params)
{
    if (! params.is_object() || ! params.contains ("requestId") || ! params["requestId"].is_number_integer())
        return;

    const auto found = requests.find (params["requestId"].get<int64_t>());

    if (found == requests.end())
        return;

    auto* request = found->second;
    requests.erase (found);

    // The response takes the headers over.
    auto* headers = soup_message_headers_new (SOUP_MESSAGE_HEADERS_RESPONSE);

    if (const auto origin = init.value ("allowedOrigin", std::string()); ! origin.empty())
        soup_message_headers_append (headers, "Access-Control-Allow-Origin", origin.c_str());

    // The resource's bytes come as base64: { "engaged", "value": { "data", "mimeType" } }.
    const auto resource = params.value ("resource", nlohmann::json());
    const auto engaged = resource.is_object() && resource.value ("engaged", false)
                         && resource.contains ("value") && resource["value"].is_object();

    GBytes* bytes = nullptr;
    std::string mimeType;
    auto status = 404;

    if (engaged)
    {
        const auto& value = resource["value"];
        const auto data = value.value ("data", std::string());
        gsize size = 0;
        auto* decoded = g_base64_decode (data.c_str(), &size);
        bytes = g_bytes_new_take (decoded, size);
        mimeType = value.value ("mimeType", std::string());
        soup_message_headers_append (headers, "Content-Type", mimeType.c_str());
        status = 200;
    }
    else
    {
        bytes = g_bytes_new (nullptr, 0);
    }

    auto* stream = g_memory_input_stream_new_from_bytes (bytes);
    auto* response = webkit_uri_scheme_response_new (stream, (gint64) g_bytes_get_size (bytes));
    webkit_uri_scheme_response_set_http_headers (response, headers);

    // WebKit takes the type and its charset from here, not from the headers.
    if (! mimeType.empty())
        webkit_uri_scheme_response_set_content_type (response, mimeType.c_str());

    webkit_uri_scheme_response_set_status (response, (guint) status, nullptr);
    webkit_uri_scheme_request_finish_with_response (request, response);

    g_object_unref (response);
    g_object_unref (stream);
    g_bytes_unref (bytes);

    // The page files have passed through: give their copies' heap back.
    if (status == 200 && requests.empty())
        malloc_trim (0);
}

// A web process that ended (crashed, killed, out of memory, or unable to start
// its graphics) is started again with the page, at most twice a minute; after
// that the program is told that the page cannot be drawn.
void WebViewHost::webProcessEnded (WebKitWebProcessTerminationReason reason)
{
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;

    const auto now = g_get_monotonic_time();
    std::erase_if (restarts, [now] (auto t) { return now - t > 60 * G_USEC_PER_SEC; });

    if (restarts.size() >= 2)
    {
        channel.send ("webViewFailed");
        return;
    }

    restarts.push_back (now);

    if (! lastRequestedUrl.empty())
        webkit_web_view_load_uri (webView, lastRequestedUrl.c_str());
    else
        webkit_web_view_reload (webView);
}
