#include "runtime/secretstring.h"

#include "runtime/memory.h"

void WipeString(zrsrv::String &text)
{
    if (text.IsOwned() && !text.IsEmpty())
        WipeMemory(text.GetBuffer(), text.GetLength());
    text = zrsrv::String();
}
