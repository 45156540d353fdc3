#pragma once
#include "hintent/hintenttypes.h"

#include <QString>

// The one read of the REST data service adapter that the install-set
// component record needs: a GET of a URI on the controller whose JSON body
// comes back as a record with members named as the JSON keys. The adapter
// implements it; tests hand the record a fake.
class CUriReader
{
public:
    virtual ~CUriReader() = default;
    // 0 on success with record set to the body; any other result is a
    // failure, and record is then left as it was. etag receives the
    // answer's ETag.
    virtual int getUri(const QString &uri, HSharedPtr &record, QString &etag) = 0;
};
