#pragma once

// The service run: finds the running application object and stays in its
// loop of poll cycles and waits until SIGTERM or SIGUSR1 arrives, then
// returns. It handles the exceptions of its cycles itself.
void startOnLinuxAsService();
