#pragma once
// Another service of the root: a child process that asks for the service
// lock as the entry point does and, when it got it, keeps it until it is
// ended (SIGKILL, as a killed service ends); one that is ending has marked
// its end first.
#include "childprocess.h"

#include "platform/global.h"

namespace testsupport {

class OtherService : public HoldingChild
{
public:
    // ending: it has begun its end too (it marked it, as a service does on
    // its stop signal).
    explicit OtherService(bool ending = false)
        : HoldingChild([ending] {
              // A process of its own, not this one's fork: the descriptor
              // it inherited closes (the lock stays with this process's copy).
              CGlobal::releaseServiceInstanceLock();
              if (CGlobal::isAnotherInstanceRunning(0))
                  return false;
              if (ending)
                  CGlobal::markServiceInstanceStopping();
              return true;
          })
    {
    }
};

} // namespace testsupport
