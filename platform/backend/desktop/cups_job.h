// The desktop's printing: one plain-text job to the default CUPS destination through libcups.
#pragma once

#include <string>
#include <vector>

namespace platform::desktop {

// Prints `lines` as one plain-text job titled `title` on the default destination, chosen as
// lp chooses it (PRINTER or LPDEST, the person's lpoptions, the server's default), each line
// ended by a line feed. The texts are in the ANSI code page (Windows-1252) and are sent as
// UTF-8, the encoding the text filters expect. False, with the reason in *error, when there is
// no default destination, the server cannot be reached, or the job is refused; a job that was
// created is then cancelled.
bool PrintThroughCups(const std::vector<std::string>& lines, const std::string& title,
                      std::string* error);

}  // namespace platform::desktop
