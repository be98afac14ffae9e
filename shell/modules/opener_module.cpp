// plugin:opener|open_url: addresses that match the opener's patterns are handed to the
// system's default handler; any other is refused before anything opens.
#include "shell/args.h"
#include "shell/modules.h"

namespace shell {

namespace {

// The patterns' one wildcard: "*" stands for any run of characters.
bool address_matches(std::string_view pattern, std::string_view address) {
  if (pattern.empty()) return address.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= address.size(); ++skip) {
      if (address_matches(pattern.substr(1), address.substr(skip))) return true;
    }
    return false;
  }
  return !address.empty() && pattern.front() == address.front() &&
         address_matches(pattern.substr(1), address.substr(1));
}

bool address_allowed(const CommandScope& scope, std::string_view address) {
  for (const auto& pattern : scope.deny) {
    if (address_matches(pattern, address)) return false;
  }
  for (const auto& pattern : scope.allow) {
    if (address_matches(pattern, address)) return true;
  }
  return false;
}

// Links that leave the page (target "_blank", or clicked with Ctrl or Shift) to web,
// mail and telephone addresses open in the system's handler, unless the page handled
// the click itself. The call goes the way every bridge call goes, to the bridge the
// interface's own client picks: on the page's origin where the page is served over
// HTTP(S) (the loopback host, the Windows window), the ipc scheme otherwise (the Linux
// window).
constexpr const char* kLinkScript = R"js((() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  const overHttp = location.protocol === 'http:' || location.protocol === 'https:';
  const ipc = overHttp ? location.origin + '/ipc/' : 'ipc://localhost/';
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
    if (!link || !(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    fetch(ipc + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: url.href }),
    }).catch(() => {});
  });
})();)js";

}  // namespace

Module opener_module(OpenerSettings settings) {
  Module module;
  module.name = "opener";
  if (settings.link_script) module.page_script = kLinkScript;
  module.commands["open_url"] = {[](const ModuleCall& call) -> IpcReply {
                                   auto url = read_string_arg(call.request, "url");
                                   if (!url) return IpcReply::failure(url.error());
                                   if (!address_allowed(call.scope, *url)) {
                                     return IpcReply::failure("Not allowed to open url " + *url);
                                   }
                                   if (!call.app.window.open_url) return IpcReply::failure("no way to open addresses");
                                   auto opened = call.app.window.open_url(*url);
                                   return opened ? IpcReply::null() : IpcReply::failure(opened.error());
                                 },
                                 RunOn::main};
  return module;
}

}  // namespace shell
