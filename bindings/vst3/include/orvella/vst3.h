#pragma once

// The whole VST3 ABI declaration as this host speaks it.
#include "orvella/vst3/base.h"
#include "orvella/vst3/component.h"
#include "orvella/vst3/controller.h"
#include "orvella/vst3/events.h"
#include "orvella/vst3/host.h"
#include "orvella/vst3/message.h"
#include "orvella/vst3/parameters.h"
#include "orvella/vst3/processor.h"
#include "orvella/vst3/view.h"
