// Which kernel each kind runs. A kernel family lands by defining its maker in its own file under
// kernels/ and replacing its kind's nullptr here; a kind still at nullptr builds no processor.

#include <array>

#include "kernels/kernels.h"
#include "orvella/airwindows/kernel.h"

namespace orvella::airwindows {

namespace {

using namespace kernels;

constexpr std::array<KernelMaker, kEffectCount> kMakers{{
    nullptr,        // 0 console-channel: make_console7_channel
    nullptr,        // 1 console-bus: make_console7_buss
    make_to_tape6,  // 2 tape-machine
    nullptr,        // 3 thicken: make_density
    nullptr,        // 4 clean-drive: make_purest_drive
    nullptr,        // 5 tube-warmth: make_tube2
    nullptr,        // 6 mixer-drive: make_mackity
    nullptr,        // 7 air-band: make_air3
    nullptr,        // 8 vintage-filter: make_capacitor2
    nullptr,        // 9 punch-comp: make_pop3
    nullptr,        // 10 distance: make_distance2
    nullptr,        // 11 safety-clipper: make_clip_only2
    nullptr,        // 12 transformer: make_interstage
    nullptr,        // 13 nebula-reverb: make_galactic
    nullptr,        // 14 tone-stack: make_baxandall2
}};

}  // namespace

KernelMaker kernel_maker(std::size_t kind) { return kind < kMakers.size() ? kMakers[kind] : nullptr; }

}  // namespace orvella::airwindows
