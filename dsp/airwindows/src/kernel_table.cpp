// Which kernel each kind runs. A kernel family lands by defining its maker in its own file under
// kernels/ and replacing its kind's nullptr here; a kind still at nullptr builds no processor.

#include <array>

#include "kernels/kernels.h"
#include "orvella/airwindows/kernel.h"

namespace orvella::airwindows {

namespace {

using namespace kernels;

constexpr std::array<KernelMaker, kEffectCount> kMakers{{
    make_console7_channel,  // 0 console-channel
    make_console7_buss,     // 1 console-bus
    make_to_tape6,          // 2 tape-machine
    make_density,           // 3 thicken
    make_purest_drive,      // 4 clean-drive
    make_tube2,             // 5 tube-warmth
    make_mackity,           // 6 mixer-drive
    make_air3,              // 7 air-band
    make_capacitor2,        // 8 vintage-filter
    make_pop3,              // 9 punch-comp
    make_distance2,         // 10 distance
    make_clip_only2,        // 11 safety-clipper
    make_interstage,        // 12 transformer
    make_galactic,          // 13 nebula-reverb
    make_baxandall2,        // 14 tone-stack
}};

}  // namespace

KernelMaker kernel_maker(std::size_t kind) { return kind < kMakers.size() ? kMakers[kind] : nullptr; }

}  // namespace orvella::airwindows
