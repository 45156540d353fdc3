#pragma once

// The service loop: runs the poll cycle until a stop is requested, then
// returns. It handles the exceptions of its cycles itself.
void startOnLinuxAsService();
