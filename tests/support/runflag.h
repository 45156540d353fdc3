#pragma once
#include "platform/global.h"

namespace testsupport {

// Sets one process-wide run flag for its lifetime and puts the earlier
// value back afterwards.
template <bool (*Get)(), void (*Set)(bool)>
class ScopedRunFlag
{
public:
    explicit ScopedRunFlag(bool set) : m_saved(Get()) { Set(set); }
    ~ScopedRunFlag() { Set(m_saved); }
    ScopedRunFlag(const ScopedRunFlag &) = delete;
    ScopedRunFlag &operator=(const ScopedRunFlag &) = delete;

private:
    bool m_saved;
};

typedef ScopedRunFlag<&CGlobal::isNewGenerationController, &CGlobal::setNewGenerationController> GenerationFlag;
typedef ScopedRunFlag<&CGlobal::isESXi700Host, &CGlobal::setESXi700Host> ESXi700HostFlag;

} // namespace testsupport
