// The COM handlers JUCE's WebView2 back end is given under MinGW (the
// project's JUCE patch), as the engine uses them: reference counts,
// QueryInterface and Invoke, against the interfaces of Microsoft's WebView2.h.
#include <juce_core/juce_core.h>

#include <windows.h>
#include "WebView2.h"
#include <juce_gui_extra/native/juce_WebView2Handlers_windows.h>

#include <gtest/gtest.h>

using juce::webview2_handlers::Callback;

// Calls the handler through its raw COM interface, as the engine would, and checks that both
// arguments reach the lambda and its return value comes back.
TEST (WebView2Handlers, InvokeCallsTheFunctionWithItsArguments)
{
    HRESULT seenError = S_OK;
    juce::String seenResult;

    auto handler = Callback<ICoreWebView2ExecuteScriptCompletedHandler> ([&] (HRESULT error, LPCWSTR result) -> HRESULT
    {
        seenError = error;
        // The cast relies on wchar_t being 16 bits on Windows; the String keeps its own copy of
        // the text, so it outlives the call.
        seenResult = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (result)));
        // Differs from both S_OK and the E_FAIL passed in, so neither a default result nor an
        // echoed argument could pass.
        return E_ABORT;
    });

    ICoreWebView2ExecuteScriptCompletedHandler* asInterface = handler.Get();
    EXPECT_EQ (asInterface->Invoke (E_FAIL, L"{\"ok\":true}"), E_ABORT);
    EXPECT_EQ (seenError, E_FAIL);
    EXPECT_EQ (seenResult, "{\"ok\":true}");
}

TEST (WebView2Handlers, AnswersForItsOwnInterfaceAndIUnknownOnly)
{
    auto handler = Callback<ICoreWebView2ProcessFailedEventHandler> ([] (ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) { return S_OK; });

    struct Case { const IID& iid; bool answers; };

    for (auto& [iid, answers] : { Case { IID_IUnknown, true },
                                  Case { IID_ICoreWebView2ProcessFailedEventHandler, true },
                                  Case { IID_ICoreWebView2NavigationStartingEventHandler, false },
                                  Case { IID_IDispatch, false },
                                  Case { IID_IAgileObject, false } })
    {
        // Starts non-null so that a refused interface must actively clear the pointer.
        void* object = reinterpret_cast<void*> (1);
        const auto result = handler.Get()->QueryInterface (iid, &object);

        EXPECT_EQ (result, answers ? S_OK : E_NOINTERFACE);
        EXPECT_EQ (object, answers ? static_cast<void*> (handler.Get()) : nullptr);

        // A successful query adds a reference; giving it back leaves handler's own, so each case
        // starts again from a count of 1.
        if (answers)
            EXPECT_EQ (handler.Get()->Release(), 1u);
    }

    EXPECT_EQ (handler.Get()->QueryInterface (IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ (__uuidof (ICoreWebView2ProcessFailedEventHandler), IID_ICoreWebView2ProcessFailedEventHandler);
}

// The engine keeps a reference while it may call the handler: the function,
// and what it captured, go only with the last one.
TEST (WebView2Handlers, TheFunctionGoesWithTheLastReference)
{
    auto captured = std::make_shared<int> (7);
    std::weak_ptr<int> watch = captured;
    ICoreWebView2NavigationStartingEventHandler* kept = nullptr;

    {
        // Moving captured into the lambda leaves the function as sole owner of the int, so watch
        // expires exactly when the function is destroyed.
        auto handler = Callback<ICoreWebView2NavigationStartingEventHandler> (
            [captured = std::move (captured)] (ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return *captured == 7 ? S_OK : E_FAIL; });

        kept = handler.Get();
        // Taken before handler leaves scope, since Get() adds no reference: the count goes from 1
        // to 2, then back to 1.
        EXPECT_EQ (kept->AddRef(), 2u);
    }

    // Stops here on failure, because Invoke would otherwise reach a destroyed function.
    ASSERT_FALSE (watch.expired());
    EXPECT_EQ (kept->Invoke (nullptr, nullptr), S_OK);
    EXPECT_EQ (kept->Release(), 0u);
    EXPECT_TRUE (watch.expired());
}
