// Opens a custom scheme's address under its served name: the web view only
// knows http://H.S.localhost (http://S.localhost for the host localhost),
// so window.open("S://H/p") is rewritten to that before it goes out. The
// native side calls this function with the window's schemes, at the start
// of every document, before the page's own scripts run.
(function (schemes) {
  "use strict";
  const open = window.open;
  if (typeof open !== "function") return;
  const URLType = URL;
  const apply = Reflect.apply;
  const label = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;

  // The host name rule the native side applies to served names.
  const validHost = (name) => {
    if (name.length < 1 || name.length > 253) return false;
    for (const part of name.split(".")) if (!label.test(part)) return false;
    return true;
  };
  const isScheme = (name) => {
    for (let i = 0; i < schemes.length; i++) if (schemes[i] === name) return true;
    return false;
  };
  // The served form of a custom scheme's address; anything else as given.
  const served = (address) => {
    try {
      const u = new URLType(address, location.href);
      if (u.port !== "" || u.username !== "" || u.password !== "") return address;
      const scheme = u.protocol.slice(0, -1);
      const host = u.hostname.toLowerCase();
      if (!isScheme(scheme) || (host !== "localhost" && !validHost(host))) return address;
      const name = (host === "localhost" ? "" : host + ".") + scheme + ".localhost";
      return "http://" + name + u.pathname + u.search + u.hash;
    } catch (e) {
      return address;
    }
  };

  window.open = function (...args) {
    if (args.length > 0) args[0] = served(args[0]);
    return apply(open, this, args);
  };
})
