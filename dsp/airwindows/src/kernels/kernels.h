#pragma once

// Makers of the fifteen kernels, one per kind; each is defined in its family's file under
// kernels/ and listed in the kernel table (kernel_table.cpp).

#include <memory>

#include "orvella/airwindows/kernel.h"

namespace orvella::airwindows::kernels {

std::unique_ptr<Kernel> make_console7_channel();
std::unique_ptr<Kernel> make_console7_buss();
std::unique_ptr<Kernel> make_to_tape6();
std::unique_ptr<Kernel> make_density();
std::unique_ptr<Kernel> make_purest_drive();
std::unique_ptr<Kernel> make_tube2();
std::unique_ptr<Kernel> make_mackity();
std::unique_ptr<Kernel> make_air3();
std::unique_ptr<Kernel> make_capacitor2();
std::unique_ptr<Kernel> make_pop3();
std::unique_ptr<Kernel> make_distance2();
std::unique_ptr<Kernel> make_clip_only2();
std::unique_ptr<Kernel> make_interstage();
std::unique_ptr<Kernel> make_galactic();
std::unique_ptr<Kernel> make_baxandall2();

}  // namespace orvella::airwindows::kernels
