#include "helper/json_line.h"

namespace orvella::helper {

// nlohmann::json keeps object members in a std::map with std::less<>, which orders keys by
// their bytes, and writes non-finite floats as null; compact output is indent -1.
std::string to_json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_line(const nlohmann::json& value) {
    std::string line = to_json_text(value);
    line.push_back('\n');
    return line;
}

}  // namespace orvella::helper
