/*
 * Supplies the default engine table, one static constant holding liborvella's ov_insert_*
 * functions in the header's field order.
 */
#include "EngineFunctions.h"

namespace orvella::au {

const EngineFunctions& EngineFunctions::liborvella() {
    static constexpr EngineFunctions functions{ov_insert_new,     ov_insert_free,  ov_insert_latency,
                                               ov_insert_process, ov_insert_reset, ov_insert_set_param};
    return functions;
}

}  // namespace orvella::au
