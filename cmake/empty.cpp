// Placeholder so that an empty subsystem folder still makes a library.
