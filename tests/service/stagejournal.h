#pragma once
// What the recording data service's journal (executorsupport.h) shows a
// stage step recorded: the last value written to a member of Settings, and
// the message ID's name without its registry prefix.
#include "executorsupport.h"

#include <string>

namespace stagejournal {

// The last value a journal line "<verb> <key>.<member>=" wrote, or "" when
// none did.
inline std::string lastWritten(const executortest::Journal &journal, const std::string &verb, const std::string &member)
{
    const std::string marker = "." + member + "=";
    std::string found;
    for (const std::string &line : journal) {
        const size_t at = line.find(marker);
        if (line.rfind(verb + " ", 0) == 0 && at != std::string::npos)
            found = line.substr(at + marker.size());
    }
    return found;
}

inline std::string lastSet(const executortest::Journal &journal, const std::string &member)
{
    return lastWritten(journal, "set", member);
}

// The name of the last MessageID written ("PEVRA.6.9.0.FileCopyError" and
// "FileCopyError" both give "FileCopyError").
inline std::string lastMessage(const executortest::Journal &journal)
{
    const std::string id = lastSet(journal, "MessageID");
    return id.substr(id.rfind('.') + 1);
}

// The last additional-message list written, as describeMessages shows it.
inline std::string lastAdditional(const executortest::Journal &journal)
{
    return lastWritten(journal, "list", "AdditionalMessageIDs");
}

} // namespace stagejournal
