// The menus' part of a locale change, until menus with roles take it over.

#include "zemi/app.h"
#include "zemi/internal/l10n/l10n.h"
#include "zemi/locale.h"

namespace zemi {

void Application::relabelMenus() {}

platform::Texts platformTexts(const std::string& locale) {
  const i18n::Catalog& catalog = l10n::FrameworkCatalog();
  platform::Texts texts;
  texts.OK = catalog.Format(locale, "ok");
  texts.Cancel = catalog.Format(locale, "cancel");
  texts.Open = catalog.Format(locale, "open");
  texts.Save = catalog.Format(locale, "save");
  texts.SelectFolder = catalog.Format(locale, "selectFolder");
  // The backend puts the application's name in place of the NUL.
  texts.About = catalog.Format(locale, "menuAbout", {{"app", std::string(1, '\0')}});
  return texts;
}

}  // namespace zemi
