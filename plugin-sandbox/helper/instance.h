#pragma once

#include <string>

namespace orvella::helper {

// One plugin that the host application opened, numbered by the helper. It gains the opened
// plugin unit, its editor window and its render thread as those arrive; the fields are
// released in the reverse order of their declaration when the instance is dropped.
struct Instance {
    std::string name;  // the plugin's name at opening; the default editor title
};

}  // namespace orvella::helper
