#include "usage.h"

#include <cstdio>

int main(int, char **)
{
    const QByteArray text = pevraUsageText().toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}
