// The live view: the current download and upload rate of each client, from
// readings of the accounting chains a moment apart. It writes nothing:
// neither the database nor any other file is opened for writing.
#ifndef VETREL_COMMANDS_LIVE_VIEW_H_
#define VETREL_COMMANDS_LIVE_VIEW_H_

#include "commands/options.h"
#include "util/status.h"

// Prints a round of rates per interval: the console view (refreshed in
// place on a terminal) for the rounds asked for, or until an interrupt or
// a terminate signal, which end the view with status 0; or one JSON object.
// Fails (status 1) when the IPv4 chain cannot be listed.
Status RunLiveView(const LiveViewOptions& options);

#endif  // VETREL_COMMANDS_LIVE_VIEW_H_
