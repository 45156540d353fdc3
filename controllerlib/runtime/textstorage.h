#pragma once
// The storage rules zrsrv::String and zrsrv::WString share: a text either
// borrows its characters (the shared empty text or a caller's text, with
// capacity 0) or owns an allocation of capacity + 1 characters. Text is the
// string class (it names this its friend), Char its character type and
// EmptyText its shared empty text.
#include "runtime/memory.h"

#include <cstddef>
#include <cstring>

namespace zrsrv {

template <typename Text, typename Char, const Char *EmptyText>
struct TextStorage {
    // The shared empty text, nothing freed.
    static void BecomeEmpty(Text &text)
    {
        text.m_length = 0;
        text.m_capacity = 0;
        text.m_text = const_cast<Char *>(EmptyText);
    }

    static void Free(Text &text)
    {
        if (text.IsOwned())
            FreeMem(text.m_text);
    }

    static void ReleaseToEmpty(Text &text)
    {
        Free(text);
        BecomeEmpty(text);
    }

    // to takes what from holds (to holds nothing of its own), from becomes
    // empty.
    static void Take(Text &to, Text &from)
    {
        to.m_length = from.m_length;
        to.m_capacity = from.m_capacity;
        to.m_text = from.m_text;
        BecomeEmpty(from);
    }

    static void SetLength(Text &text, size_t n)
    {
        if (n == 0 && !text.IsOwned())
            text.ReleaseToEmpty();
        else
            text.Resize(n, false);
    }

    // A borrowed text is copied into storage of its own.
    static void MakeOwned(Text &text)
    {
        if (text.IsOwned())
            return;
        const Char *borrowed = text.m_text;
        const size_t length = text.m_length;
        text.m_length = 0;
        text.m_text = const_cast<Char *>(EmptyText);
        if (borrowed && length && borrowed[0] != 0) {
            text.Resize(length, true);
            std::memcpy(text.m_text, borrowed, sizeof(Char) * length);
        }
    }
};

} // namespace zrsrv
