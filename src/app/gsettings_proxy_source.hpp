#pragma once

#include <memory>

#include "app/system_proxy_source.hpp"

namespace ombrel::app {

// GNOME's org.gnome.system.proxy settings when their mode is "manual", else the *_proxy
// environment variables. Its watch follows GNOME's settings only: the environment does not
// change while the process runs. Without the schema installed, watch prints
// "org.gnome.system.proxy not installed; system-proxy push disabled" on standard error and
// reports nothing; reads keep working.
std::shared_ptr<SystemProxySource> make_gsettings_proxy_source();

}  // namespace ombrel::app
