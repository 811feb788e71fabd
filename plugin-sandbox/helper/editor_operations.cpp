#include "helper/not_built.h"
#include "helper/operations.h"

namespace orvella::helper {

// These attach a plugin's editor to a window of the helper's own, which comes with plugin
// hosting; until then no instance exists and the dispatcher answers "no instance ..." first.

Answer op_editor_open(OperationContext&) { return not_built("editor-open"); }
Answer op_editor_close(OperationContext&) { return not_built("editor-close"); }
Answer op_editor_front(OperationContext&) { return not_built("editor-front"); }

}  // namespace orvella::helper
