#pragma once

namespace dedar::platform {

// Whether stderr is the stream the system journal gave the program: JOURNAL_STREAM ("<device>:<inode>",
// set by systemd) names the very file that stderr is. A stderr redirected elsewhere by the service
// itself is not.
bool stderrIsJournal();

}  // namespace dedar::platform
