// The texts the toolkit draws: the programs' ANSI bytes as UTF-8 (platform/base/codepage.h),
// captions without their access marks.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/codepage.h"

namespace platform::desktop {

// A caption as a label shows it: "&&" is a literal "&", a single "&" marks the access key and
// is not drawn.
std::string WithoutAccessMarks(std::string_view caption);

}  // namespace platform::desktop
