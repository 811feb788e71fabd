/*
 * Converts a reported internal inconsistency into a thrown InternalError carrying the message.
 */
#include "orvella/internal_error.h"

namespace orvella {

void internal_error(const char* what) { throw InternalError(what); }

}  // namespace orvella
