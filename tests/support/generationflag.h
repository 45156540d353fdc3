#pragma once
#include "platform/global.h"

namespace testsupport {

// Sets the process-wide new-generation flag for its lifetime and puts the
// earlier value back afterwards.
class GenerationFlag
{
public:
    explicit GenerationFlag(bool set)
        : m_saved(CGlobal::isNewGenerationController())
    {
        CGlobal::setNewGenerationController(set);
    }
    ~GenerationFlag() { CGlobal::setNewGenerationController(m_saved); }
    GenerationFlag(const GenerationFlag &) = delete;
    GenerationFlag &operator=(const GenerationFlag &) = delete;

private:
    bool m_saved;
};

} // namespace testsupport
