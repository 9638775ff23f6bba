/*
 * Builds the JavaScript a page is given: the embedded program wrapped in a function that is called
 * at once with its configuration, and a statement that delivers title-bar metrics. Records become
 * JSON through toJSON. TitleBarScript divides its sizes by the zoom factor itself, whereas Script
 * writes the fit limits as it gets them, so its caller has to convert them with inPageUnits first.
 */
#include "zemi/internal/bridge/bridge.h"

#include <cmath>

namespace zemi::bridge {
namespace embedded {
std::string_view Program();
}  // namespace embedded

namespace {

// JSON that is safe inside a script element as well as a script: the
// characters HTML gives meaning to are escaped. They can only stand in
// strings, so the replacement never touches the structure.
std::string scriptSafe(const base::json::Value& value) {
  const std::string text = base::json::Encode(value);  // U+2028 and U+2029 escaped already
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

base::json::Value toJSON(const FitContent& fit) {
  base::json::Value v = base::json::Value::object();
  v["minWidth"] = fit.minWidth;
  v["minHeight"] = fit.minHeight;
  v["maxWidth"] = fit.maxWidth;
  v["maxHeight"] = fit.maxHeight;
  return v;
}

base::json::Value toJSON(const TitleBar& bar) {
  base::json::Value v = base::json::Value::object();
  v["height"] = bar.height;
  v["left"] = bar.left;
  v["right"] = bar.right;
  return v;
}

base::json::Value toJSON(const Locale& locale) {
  base::json::Value v = base::json::Value::object();
  v["locale"] = locale.locale;
  v["dir"] = locale.dir;
  return v;
}

base::json::Value toJSON(const Config& config) {
  base::json::Value v = base::json::Value::object();
  // The keys are encoded in the order they are set here, and the tests compare that text
  // literally.
  v["platform"] = config.platform;
  v["windowId"] = config.windowId;
  v["version"] = config.version;
  v["secret"] = config.secret;
  v["locale"] = config.locale;
  v["dir"] = config.dir;
  // Without limits the key is left out, not written as null.
  if (config.fit) v["fit"] = toJSON(*config.fit);
  return v;
}

// NaN fails the comparison and so becomes 1, as 0 does. Infinity is excluded because it would
// divide every finite size to 0.
double zoomOf(double factor) { return factor > 0 && std::isfinite(factor) ? factor : 1; }

FitContent inPageUnits(const FitContent& dips, double zoom) {
  const double z = zoomOf(zoom);
  return {dips.minWidth / z, dips.minHeight / z, dips.maxWidth / z, dips.maxHeight / z};
}

TitleBar inPageUnits(const platform::TitleBar& bar, double zoom) {
  const double z = zoomOf(zoom);
  return {static_cast<double>(bar.Height) / z, static_cast<double>(bar.Left) / z,
          static_cast<double>(bar.Right) / z};
}

std::string_view Program() { return embedded::Program(); }

std::string Script(const std::string& platform, int64_t windowId, const std::string& version,
                   const std::string& secret, const std::string& locale, const std::string& dir,
                   const std::optional<FitContent>& fit) {
  const std::string config = scriptSafe(toJSON(Config{platform, windowId, version, secret, locale, dir, fit}));
  const std::string_view program = Program();
  std::string out;
  out.reserve(program.size() + config.size() + 40);
  out += "(function(__ZEMI_CONFIG__){\n";
  // The program has to end in a line break, or a line comment at its end would take in the "})("
  // that follows.
  out += program;
  out += "})(";
  out += config;
  out += ");";
  return out;
}

std::string TitleBarScript(const platform::TitleBar& bar, double zoom) {
  // The guard makes this do nothing in a document where window.__zemi is not set. The payload is
  // three numbers under fixed keys, so it needs no scriptSafe.
  return "window.__zemi&&window.__zemi.receive({\"t\":\"event\",\"n\":\"zemi:title-bar\",\"p\":" +
         base::json::Encode(toJSON(inPageUnits(bar, zoom))) + "});";
}

}  // namespace zemi::bridge
