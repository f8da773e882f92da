#pragma once

// Spell checking in text fields, in the user's languages as the locale names them, through
// the engine's spell checker and the dictionaries the system installs. A locale that names
// no language (C, POSIX) checks US English, as browsers do.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace platform::gtk {

// The dictionary names ("de_DE", "de") for GLib's locale names, in their order, each once:
// codesets and modifiers dropped ("de_DE.UTF-8@euro" is "de_DE"), C and POSIX left out.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

// Turns spell checking on for `context` the first time it is called for it; later calls do
// nothing. Loading the dictionaries takes tens of milliseconds and several MiB, so it is left
// until the user first presses a key or lets go of a button in one of the context's pages.
void enable_spell_checking(WebKitWebContext* context);

// Calls enable_spell_checking() for `context` once the main loop is idle, the first time it is
// called for it: the input that asks for it is handled first, and the dictionaries are in
// before the user has typed a word.
void enable_spell_checking_when_idle(WebKitWebContext* context);

}  // namespace platform::gtk
