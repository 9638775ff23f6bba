#pragma once
// Rules of the web view environment that need no system call: the name of
// the application's browser-data folder, the browser's language and the
// browser arguments a page's options ask for.
//
// Thread rule: any thread.

#include <string>
#include <string_view>

namespace zemi::windows::pure {

// The application name as one folder name: every control character and
// each of < > : " / \ | ? * becomes "_"; an empty name gives "Zemi".
std::string appFolderName(std::string_view name);

// The browser's form of a language tag: Chinese tags become zh-CN, zh-TW,
// zh-HK or zh-MO by region and script; every other tag stays as it is.
std::string chromiumLanguage(std::string_view tag);

// The browser arguments for pages that keep running while hidden and for
// sound without a user gesture, joined by one space; "" for neither.
std::string browserArguments(bool unthrottled, bool autoplay);

}  // namespace zemi::windows::pure
