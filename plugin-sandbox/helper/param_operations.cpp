#include "helper/not_built.h"
#include "helper/operations.h"

namespace orvella::helper {

// These reach the plugin unit of an existing instance, which comes with plugin hosting; until
// then no instance exists and the dispatcher answers "no instance ..." before they run.

Answer op_params(OperationContext&) { return not_built("params"); }
Answer op_set_param(OperationContext&) { return not_built("set-param"); }
Answer op_load_state(OperationContext&) { return not_built("load-state"); }
Answer op_save_state(OperationContext&) { return not_built("save-state"); }

}  // namespace orvella::helper
