#pragma once

// The whole CLAP ABI declaration: core records and the extensions.
#include "orvella/clap/core.h"
#include "orvella/clap/ext.h"
