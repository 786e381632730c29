// The process entry of an extension program: the host's main routine, and nothing before
// it, so that no code of the extension runs before the host is in charge.

#include "platform/host/shared/extension_class.h"

int main(int argc, char** argv) { return platform::NSExtensionMain(argc, argv); }
