/*
 * Turns locale names into dictionary names and hands them to a web context's spell checker, either
 * at once or from an idle callback. Each way marks the context under its own key, so repeats
 * return early, and an idle callback that runs after a direct call finds the work done.
 */
#include "platform/gtk/spelling.h"

#include <algorithm>

namespace platform::gtk {

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (const std::string& name : locale_names) {
    // Without a dot or at sign the search gives npos and the whole name stays: "pt_BR.UTF-8" and
    // "pt_BR" both give "pt_BR", listed once.
    std::string language = name.substr(0, name.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") continue;
    if (std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.push_back(language);
  }
  if (languages.empty()) languages.push_back("en_US");
  return languages;
}

void enable_spell_checking(WebKitWebContext* context) {
  static const GQuark enabled = g_quark_from_static_string("quorvane-spell-checking");
  if (!context || g_object_get_qdata(G_OBJECT(context), enabled)) return;
  g_object_set_qdata(G_OBJECT(context), enabled, GINT_TO_POINTER(1));
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
    names.emplace_back(*name);
  std::vector<std::string> languages = spelling_languages(names);
  std::vector<const gchar*> list;
  // These pointers borrow from the strings in languages, which must stay unchanged until the
  // engine has been given the list.
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  // Languages without a dictionary are passed over by the engine.
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

void enable_spell_checking_when_idle(WebKitWebContext* context) {
  static const GQuark scheduled = g_quark_from_static_string("quorvane-spell-checking-scheduled");
  if (!context || g_object_get_qdata(G_OBJECT(context), scheduled)) return;
  g_object_set_qdata(G_OBJECT(context), scheduled, GINT_TO_POINTER(1));
  // The idle source holds its own reference to the context, dropped when the source goes, so the
  // callback never sees a freed one.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        enable_spell_checking(WEBKIT_WEB_CONTEXT(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(context), g_object_unref);
}

}  // namespace platform::gtk
