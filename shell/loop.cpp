#include "shell/loop.h"

#include <cstring>

#include "search/report.h"
#include "shell/channel.h"
#include "shell/engine.h"
#include "shell/ucci.h"
#include "shell/uci.h"

namespace {

// The session speaks UCCI unless its first "uci" or "ucci" line is "uci"; until one
// of them comes, every line is UCCI's. The protocol chosen reads the lines from then on.
void loop_choose_protocol(char* line) {
    if (uci_line_is_uci(line)) {
        uci_start();
        uci_execute(line);
        return;
    }
    if (std::strncmp(line, "ucci", 4) == 0) ucci_start();
    ucci_execute(line);
}

}  // namespace

// Also the protocol of the searches run in process, by the bench and the tests.
const SearchProtocol* search_protocol = &ucci_protocol;
// Lines are cut until UCI is chosen, so none is dropped before.
CommandReader engine_reader = {loop_choose_protocol, nullptr};

void loop_run() {
    engine_open();
    // One command per pass. Between passes the loop sleeps until input
    // arrives rather than waking every millisecond: an idle engine then uses
    // no processor time at all.
    for (;;) {
        if (!engine_step() && channel_input_ended()) engine_input_ended();
        // The front end has gone: nothing more can be said to it.
        if (channel_output_gone()) engine_quit(nullptr);
        channel_wait_input();
    }
}
