// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a plug-in host process: the rules of plugin_rules.h put in force before its
// plug-in is loaded.
#pragma once

namespace plexar::remote {

/// Confines this process for the plug-in file that kHostPluginVariable names: makes the
/// plug-in's state folder, makes it the home and the XDG folders, restricts the files where
/// the kernel can, and takes away the network and signals (see confine.h). Programs the
/// plug-in starts inherit all of it. Call it before any other thread exists.
void ConfinePluginHost();

}  // namespace plexar::remote
