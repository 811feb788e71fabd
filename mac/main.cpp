// The extension's executable: the system's extension entry does the rest.
#include "ExtensionBundle.h"

int main(int argc, char** argv) { return NSExtensionMain(argc, argv, orvella::au::tapeMachineExtensionBundle()); }
