/*
 * Process entry point; helper_main's result becomes the exit status.
 */
#include "helper/entry.h"

int main(int argc, char** argv) { return orvella::helper::helper_main(argc, argv); }
