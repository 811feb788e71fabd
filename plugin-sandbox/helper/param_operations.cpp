// "params", "set-param", "load-state" and "save-state": an open plugin's parameters and saved
// state, through its unit, on the main thread.
#include "helper/base64.h"
#include "helper/helper.h"
#include "helper/operations.h"
#include "helper/saved_state.h"

#include "orvella/plugin_host/clap/live_insert.h"
#include "orvella/plugin_host/file_unit.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace orvella::helper {

namespace {

// A whole number of at least 0. The reader keeps one written without sign, fraction or exponent
// as an unsigned integer when it fits 64 bits; a longer one comes out as a float, which is still
// whole and then too large for an id.
bool is_whole_id_number(const nlohmann::json& param) {
    if (param.is_number_unsigned()) return true;
    if (!param.is_number_float()) return false;
    const double d = param.get<double>();
    return d >= 18446744073709551616.0 && std::isfinite(d) && d == std::floor(d);
}

nlohmann::json number_or_null(double value) { return std::isfinite(value) ? nlohmann::json(value) : nullptr; }

// What the plugin reports for the parameter now; its default when the key is not an id or the
// plugin does not say.
double current_value(const FileUnit& unit, const ParamInfo& param) {
    const auto id = parse_param_key(param.key);
    if (!id) return param.default_value;
    return unit.param_value(*id).value_or(param.default_value);
}

nlohmann::json param_object(const FileUnit& unit, const ParamInfo& param) {
    return {
        {"current", number_or_null(current_value(unit, param))},
        {"default", number_or_null(param.default_value)},
        {"id", param.key},
        {"max", number_or_null(param.max)},
        {"min", number_or_null(param.min)},
        {"name", param.name},
        {"stepped", param.stepped},
        {"valueText", param.default_text.value_or("")},
    };
}

}  // namespace

Answer op_params(OperationContext& context) {
    FileUnit& unit = *context.instance->unit;
    auto listed = unit.params();
    if (!listed) return Answer::failure(listed.error());
    nlohmann::json params = nlohmann::json::array();
    for (const ParamInfo& param : listed.value()) params.push_back(param_object(unit, param));
    return Answer::success({{"params", std::move(params)}});
}

Answer op_set_param(OperationContext& context) {
    const nlohmann::json& request = context.request;
    const auto param = request.is_object() ? request.find("param") : request.end();
    const auto value = request.is_object() ? request.find("value") : request.end();
    if (param == request.end() || value == request.end() || !value->is_number() || !is_whole_id_number(*param)) {
        return Answer::failure("set-param needs param and value");
    }
    const double number = value->get<double>();
    if (!param->is_number_unsigned() || param->get<std::uint64_t>() > UINT32_MAX || !std::isfinite(number)) {
        return Answer::failure("the value is not a number");
    }
    const auto id = static_cast<std::uint32_t>(param->get<std::uint64_t>());
    if (!context.instance->unit->set_param(id, number)) {
        return Answer::failure("the plugin did not take the value");
    }
    return Answer::success();
}

Answer op_load_state(OperationContext& context) {
    auto bytes = decode_saved_state(context.request);
    if (!bytes) return Answer::failure("its saved state is not valid base64");
    if (auto error = context.instance->unit->load_state(*bytes)) return Answer::failure(std::move(*error));
    return Answer::success();
}

Answer op_save_state(OperationContext& context) {
    auto saved = context.instance->unit->save_state();
    if (!saved) return Answer::failure(saved.error());
    return Answer::success({{"state", base64_encode(saved.value())}});
}

}  // namespace orvella::helper
