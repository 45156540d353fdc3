#pragma once
// Another service of the root: a child process that asks for the service
// lock as the entry point does and, when it got it, keeps it until it is
// ended (SIGKILL, as a killed service ends).
#include "childprocess.h"

#include "platform/global.h"

namespace testsupport {

class OtherService : public HoldingChild
{
public:
    OtherService()
        : HoldingChild([] {
              // A process of its own, not this one's fork: the descriptor
              // it inherited closes (the lock stays with this process's copy).
              CGlobal::releaseServiceInstanceLock();
              return !CGlobal::isAnotherInstanceRunning(0);
          })
    {
    }
};

} // namespace testsupport
