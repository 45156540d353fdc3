#include "runtime/stringrecords.h"

#include "runtime/debuglog.h"

#include <new>

zrsrv::String GetHeaderValue(const zrsrv::ByteBuffer &headers, const char *name)
{
    const StringPair *entries = headers.Items<StringPair>();
    const size_t count = headers.ItemCount<StringPair>();
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].first.CompareNoCase(name) == 0)
            return zrsrv::String(entries[i].second);
    }
    return zrsrv::String();
}

void AppendToStringList(zrsrv::ByteBuffer &list, zrsrv::String &&entry)
{
    const size_t end = list.ItemCount<zrsrv::String>() * sizeof(zrsrv::String);
    uint8_t *slot = list.InsertGap(list.GetData() + end, sizeof(zrsrv::String));
    new (slot) zrsrv::String(std::move(entry));
}

void FreeStringList(zrsrv::ByteBuffer &list)
{
    DebugTrace trace("FreeStringList");
    zrsrv::String *entries = list.Items<zrsrv::String>();
    const size_t count = list.ItemCount<zrsrv::String>();
    for (size_t i = count; i > 0; --i)
        entries[i - 1].~String();
    list.Free();
}
