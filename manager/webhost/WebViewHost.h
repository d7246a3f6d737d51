#pragma once

#include "HostChannel.h"

#include <glib-unix.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/** The program's web view, hosted in a GTK plug that the program embeds: it
    loads what the program asks for, passes the page's messages and the
    navigation decisions to the program, and asks it for the page's files
    (JUCE's WebBrowserComponent drives it over the channel). */
class WebViewHost
{
public:
    WebViewHost (HostChannel& channel, const nlohmann::json& initialisation);

    /** Builds the window, hands its id to the program and runs until told to quit. */
    int run();

private:
    void build();
    void handle (const std::string& command, const nlohmann::json& params);
    void readFromProgram();

    void goToUrl (const nlohmann::json& params);
    void decide (const nlohmann::json& params);
    void evaluate (const nlohmann::json& params);
    void answerResource (const nlohmann::json& params);

    bool decidePolicy (WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void webProcessEnded (WebKitWebProcessTerminationReason reason);
    void scriptFinished (GAsyncResult* result);
    void resourceRequested (WebKitURISchemeRequest* request);

    HostChannel& channel;
    const nlohmann::json init;
    GtkWidget* plug = nullptr;
    WebKitWebView* webView = nullptr;

    std::map<int64_t, WebKitPolicyDecision*> decisions;
    int64_t nextDecision = 1;
    std::map<int64_t, WebKitURISchemeRequest*> requests;
    int64_t nextRequest = 0;
    std::string lastRequestedUrl;
    std::vector<int64_t> restarts;
};
