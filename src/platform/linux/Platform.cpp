// This system's implementations of the core's interfaces (see platform/Platform.h).
