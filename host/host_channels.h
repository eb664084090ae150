#pragma once

// The host side of the native channels: window control and system keep-alive
// over Qt's window APIs, and the chart plug-in's channel.
namespace HostChannels {

void installWindowControl();
void installKeepAlive();
// Loads the chart plug-in next to the executable and registers its channel.
bool loadChartPlugin();

} // namespace HostChannels
