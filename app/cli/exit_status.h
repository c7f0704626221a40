// The exit statuses of brevillon-transfer-cli, as its --help and the README list them: 0 done,
// kExitFailure a failure or a refusal, kExitUsage a command line that cannot be used,
// kExitPartial done with something the user must look at, kExitStopped stopped by a signal.
#pragma once

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPartial = 3;
inline constexpr int kExitStopped = 130;
