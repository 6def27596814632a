// The texts the toolkit draws: the programs' ANSI bytes as UTF-8 (platform/base/codepage.h),
// captions without their access marks.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/codepage.h"

namespace platform::desktop {

// The toolkit's face for a designed font: "MS Sans Serif" (and any other name) as FreeSans,
// the free face whose advances at the designed pixel sizes give the designed line widths;
// "Terminal" as FreeMono. Registered with the toolkit on first use; where the face is not
// installed the toolkit's font matching falls back to the nearest sans (or mono) face.
int DesignFace(const std::string& name, bool bold);
// The pixel size for a designed font height (negative: the character height, as designed).
int DesignSize(int height);

// A caption as a label shows it: "&&" is a literal "&", a single "&" marks the access key and
// is not drawn.
std::string WithoutAccessMarks(std::string_view caption);

}  // namespace platform::desktop
