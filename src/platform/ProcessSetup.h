#pragma once
// Process-wide settings every program of the product makes once, at the start of main().
namespace vorenta {

// Gives every large allocation its own mapping, returned to the system when freed. A run allocates
// and frees large buffers per turn (decoded samples, codec frames); glibc otherwise raises its mmap
// threshold to the size of each freed mapping, after which such buffers are carved from the heap
// and fragment it: a two-hour run then held twice the memory of a 20-minute one.
void useFixedMmapThreshold();

}  // namespace vorenta
