/*
 * Builds the script by trimming trailing newlines and spaces from the embedded program, so that
 * the argument list, the schemes as a JSON array, directly follows it as a call.
 */
#include "zemi/internal/schemehost/open_script.h"

#include "base/json/json.h"

#include <string_view>

namespace zemi::schemehost {
namespace embedded {
std::string_view OpenProgram();
}  // namespace embedded

std::string OpenScript(const std::vector<std::string>& schemes) {
  base::json::Value list = base::json::Value::array();
  for (const std::string& s : schemes) list.push_back(s);
  std::string script(embedded::OpenProgram());
  while (!script.empty() && (script.back() == '\n' || script.back() == ' ')) script.pop_back();
  return script + "(" + base::json::Encode(list) + ");\n";
}

}  // namespace zemi::schemehost
