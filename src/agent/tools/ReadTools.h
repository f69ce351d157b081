#pragma once

// What the read tool decides on its own, for those who show or check it.
namespace ReadTools {

// The pictures the read tool takes from a video of this length: about one every two seconds,
// 4 to 16 of them (4 for a length that is not a number).
int videoFrameCount(double durationSeconds);

} // namespace ReadTools
