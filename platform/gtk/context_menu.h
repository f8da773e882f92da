#pragma once

// The web view's "context-menu" signal: reports WebKit's menu to the program's context-menu
// handler as data and rebuilds the menu from its answer.

#include <webkit2/webkit2.h>

#include "platform/context_menu.h"

namespace platform::gtk {

class WebviewImpl;

// What a stock action of WebKit's menu does.
ContextMenuAction context_menu_action(WebKitContextMenuAction action);

// For "context-menu", with the WebviewImpl as data. TRUE shows no menu.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                         WebKitHitTestResult* hit, gpointer webview);

}  // namespace platform::gtk
