#pragma once

// What the program and its sandbox host say to each other over their socket (plain C++: the
// host links no Qt). Every message is a 32-bit length, then that many bytes, the first being
// the message's kind; numbers are in the machine's own byte order, strings a 32-bit length
// then their bytes.
//
// To the host:
//   run:    id, working folder, argument count, arguments (the program first), variable count,
//           variables ("NAME=value"); with it three file descriptors: the standard input,
//           output and error of the command.
//   signal: id, signal number; for the command's whole process group.
// From the host:
//   ready:  once, when it waits for commands.
//   result: id, how it ended (exited, signalled, not started), the exit status, the signal or
//           the error number.

#include <cstdint>

namespace SandboxHostProtocol {

inline constexpr char run = 'R';
inline constexpr char signal = 'S';
inline constexpr char ready = 'H';
inline constexpr char result = 'X';

enum class Ending : std::uint8_t {
    exited = 0,
    signalled = 1,
    notStarted = 2
};

// A message longer than this is refused as garbage: a command line and its environment stay
// far below it.
inline constexpr std::uint32_t longestMessage = 64u << 20;

} // namespace SandboxHostProtocol
